// The page of `kartgrid view` in a real browser: what it draws and reads out
// is held to the world's bytes, read here from the world file itself.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { LaunchChromium } = require('./chromium.js');

const kKartgrid = process.env.KARTGRID;
const kHeader = 2352;
const kWidth = 37;
const kHeight = 23;
const kBlocks = 14;

// A world of kWidth x kHeight points whose bytes come from a fixed seed, so
// every value and both states of the anchor mark occur.
function MakeWorld() {
  const points = kWidth * kHeight;
  const world = Buffer.alloc(kHeader + kBlocks * (16 + points));
  let seed = 20261224;
  for (let i = 0; i < world.length; ++i) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    world[i] = seed >>> 24;
  }
  world.writeInt16LE(kWidth, 2348);
  world.writeInt16LE(kHeight, 2350);
  return world;
}

const DataStart = (block) => kHeader + (block - 1) * (16 + kWidth * kHeight) + 16;
const ByteAt = (world, block, x, y) => world[DataStart(block) + y * kWidth + x];
const Hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

let folder;
let browser;
let world;
let other;
// A name with every character that means something in HTML.
const kName = 'a<b>&"c\'.WLD';

before(async () => {
  assert.ok(kKartgrid, 'KARTGRID names the built kartgrid');
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kartgrid-view-'));
  world = MakeWorld();
  fs.writeFileSync(path.join(folder, kName), world);
  // The other world: a few points changed in blocks 2, 3 and 14.
  other = Buffer.from(world);
  for (const [block, x, y] of [[2, 0, 0], [3, 5, 7], [3, 36, 22], [3, 6, 7], [14, 20, 1]]) {
    other[DataStart(block) + y * kWidth + x] ^= 0x81;
  }
  fs.writeFileSync(path.join(folder, 'OTHER.WLD'), other);
  execFileSync(kKartgrid, ['view', kName], { cwd: folder });
  execFileSync(kKartgrid, ['view', '--diff', 'OTHER.WLD', '-o', 'diff.html', kName], { cwd: folder });
  execFileSync(kKartgrid, ['view', '-b', '5', '-a', '3,2,20,15', '-o', 'area.html', kName], { cwd: folder });
  browser = await LaunchChromium();
});

after(async () => {
  if (browser) await browser.Close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// A page opened from its file, once its script is done with it; every
// request and console error it made is kept.
async function OpenAny(name) {
  const page = await browser.context.newPage();
  const seen = { requests: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push(message.text());
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  const url = 'file://' + path.join(folder, name).split('/').map(encodeURIComponent).join('/');
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.state !== undefined);
  return { page, seen, url };
}

// The same, once its blocks are read.
async function Open(name) {
  const opened = await OpenAny(name);
  assert.equal(await opened.page.evaluate(() => document.documentElement.dataset.state), 'ready');
  return opened;
}

// Block `block` shown at one screen pixel a point, its corner at the
// canvas's, with the anchor marks as `anchors` says.
async function ShowAtOne(page, block, anchors) {
  await page.check('#block-choice-' + block);
  await page.waitForFunction((b) => document.documentElement.dataset.shown === String(b), block);
  await page.setChecked('#show-anchors', anchors);
  await page.focus('#map-view');
  await page.keyboard.press('1');
  await page.keyboard.press('Home');
}

// The canvas's pixels over the map, or an area of it, as [r, g, b] for each
// point.
async function CanvasPixels(page, width = kWidth, height = kHeight) {
  const data = await page.evaluate(([w, h]) => {
    const canvas = document.getElementById('map');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, w, h).data);
  }, [width, height]);
  const pixels = [];
  for (let i = 0; i < width * height; ++i) pixels.push(data.slice(i * 4, i * 4 + 3));
  return pixels;
}

const IsGray = ([r, g, b]) => r === g && g === b;

// Where the centre of point (x, y) is on the screen, at 1x and Home.
async function ScreenPlace(page, x, y) {
  const box = await page.locator('#map').boundingBox();
  return { x: box.x + x + 0.5, y: box.y + y + 0.5 };
}

async function ReadOut(page) {
  return page.evaluate(() => ({
    point: document.getElementById('point').textContent,
    rows: Array.from(document.querySelectorAll('#point-bytes tbody tr'),
      (row) => Array.from(row.cells, (cell) => cell.textContent)),
  }));
}

describe('kartgrid view', () => {
  test('opens from its file with no other request, no console error, the name as text', async () => {
    const { page, seen, url } = await Open(kName + '.html');
    assert.deepEqual(seen.requests, [url]);
    assert.deepEqual(seen.errors, []);
    const facts = `${kWidth} \u00d7 ${kHeight} points, ${world.length} bytes`;
    assert.equal(await page.title(), `${kName} \u2014 ${facts}`);
    assert.equal(await page.textContent('#world-name'), kName);
    // The name's markup characters stayed text.
    assert.equal(await page.locator('b').count(), 0);
    const blocks = await page.locator('#blocks input[type=radio]').count();
    assert.equal(blocks, kBlocks);
    await page.close();
  });

  test('every block is drawn at 1x as exactly its bytes', async () => {
    const { page } = await Open(kName + '.html');
    for (let block = 1; block <= kBlocks; ++block) {
      await ShowAtOne(page, block, false);
      const pixels = await CanvasPixels(page);
      for (let y = 0; y < kHeight; ++y) {
        for (let x = 0; x < kWidth; ++x) {
          const byte = ByteAt(world, block, x, y);
          assert.deepEqual(pixels[y * kWidth + x], [byte, byte, byte], `block ${block}, x ${x}, y ${y}`);
        }
      }
    }
    await page.close();
  });

  test('the readout shows x, y, the offset and every block\'s byte at the point', async () => {
    const { page } = await Open(kName + '.html');
    await ShowAtOne(page, 3, false);
    const points = [[0, 0], [kWidth - 1, 0], [0, kHeight - 1], [kWidth - 1, kHeight - 1], [17, 9], [5, 20]];
    for (const [x, y] of points) {
      const place = await ScreenPlace(page, x, y);
      await page.mouse.move(place.x, place.y);
      const { point, rows } = await ReadOut(page);
      const anchored = (ByteAt(world, 2, x, y) & 0x40) !== 0;
      assert.equal(point.split('\n').slice(0, 3).join('\n'), [
        `x ${x}, y ${y}`,
        `offset ${Hex(DataStart(3) + y * kWidth + x, 6)} in block 3`,
        `anchor mark: ${anchored ? 'set' : 'not set'}`,
      ].join('\n'));
      const expected = [];
      for (let block = 1; block <= kBlocks; ++block) {
        expected.push([String(block), Hex(DataStart(block) + y * kWidth + x, 6),
          Hex(ByteAt(world, block, x, y), 2)]);
      }
      assert.deepEqual(rows, expected, `x ${x}, y ${y}`);
    }
    // The readout is text a user can select and copy.
    const selected = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('readout'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return getSelection().toString();
    });
    assert.match(selected, /x 5, y 20/);
    await page.close();
  });

  test('zooming with the wheel and the keys, and dragging, keep the point under the pointer', async () => {
    const { page } = await Open(kName + '.html');
    await ShowAtOne(page, 1, false);
    const place = await ScreenPlace(page, 11, 13);
    await page.mouse.move(place.x, place.y);
    const start = (await ReadOut(page)).point;
    assert.match(start, /^x 11, y 13\n/);
    const zooms = [];
    for (const delta of [-100, -100, -100, -100, -100, 100, 100, -100]) {
      await page.mouse.wheel(0, delta);
      await page.mouse.move(place.x, place.y);
      zooms.push(await page.textContent('#zoom-level'));
      assert.equal((await ReadOut(page)).point, start, `after the wheel's ${delta}`);
    }
    assert.deepEqual(zooms, ['2\u00d7', '4\u00d7', '8\u00d7', '16\u00d7', '32\u00d7', '16\u00d7', '8\u00d7', '16\u00d7']);
    // Dragged by 100 pixels across: the same point comes along.
    await page.mouse.down();
    await page.mouse.move(place.x + 60, place.y + 25, { steps: 4 });
    await page.mouse.move(place.x + 100, place.y + 40, { steps: 4 });
    await page.mouse.up();
    assert.equal((await ReadOut(page)).point, start);
    await page.mouse.move(place.x + 100 + 16, place.y + 40);
    assert.match((await ReadOut(page)).point, /^x 12, y 13\n/);
    // The wheel sideways pans: 160 pixels at 16x are 10 points.
    await page.mouse.wheel(160, 0);
    await page.mouse.move(place.x + 100 + 16, place.y + 40);
    assert.match((await ReadOut(page)).point, /^x 22, y 13\n/);
    assert.equal(await page.textContent('#zoom-level'), '16\u00d7');
    await page.mouse.wheel(-160, 0);
    await page.mouse.move(place.x + 100 + 16, place.y + 40);
    // The keys zoom at the point read out, which stays where it is.
    await page.keyboard.press('ArrowLeft');
    assert.match((await ReadOut(page)).point, /^x 11, y 13\n/);
    const before = await page.evaluate(() => document.getElementById('map').toDataURL());
    await page.keyboard.press('-');
    await page.keyboard.press('+');
    await page.keyboard.press('+');
    assert.equal(await page.textContent('#zoom-level'), '32\u00d7');
    await page.mouse.move(place.x + 100, place.y + 40);
    assert.equal((await ReadOut(page)).point, start);
    assert.notEqual(await page.evaluate(() => document.getElementById('map').toDataURL()), before);
    await page.close();
  });

  test('the anchor marks cover exactly the anchored points, and switch off', async () => {
    const { page } = await Open(kName + '.html');
    for (const block of [1, 2]) {
      await ShowAtOne(page, block, true);
      const pixels = await CanvasPixels(page);
      let marked = 0;
      for (let y = 0; y < kHeight; ++y) {
        for (let x = 0; x < kWidth; ++x) {
          const anchored = (ByteAt(world, 2, x, y) & 0x40) !== 0;
          marked += anchored ? 1 : 0;
          assert.equal(!IsGray(pixels[y * kWidth + x]), anchored, `block ${block}, x ${x}, y ${y}`);
        }
      }
      assert.ok(marked > 0 && marked < kWidth * kHeight);
      await page.keyboard.press('a');
      assert.ok((await CanvasPixels(page)).every(IsGray));
    }
    await page.close();
  });

  test('a page of one block\'s area draws and reads out the map\'s own places', async () => {
    const { page, seen } = await Open('area.html');
    assert.deepEqual(seen.errors, []);
    assert.equal(await page.locator('#blocks input[type=radio]').count(), 1);
    assert.ok(await page.isDisabled('#show-anchors'));
    await page.focus('#map-view');
    await page.keyboard.press('1');
    await page.keyboard.press('Home');
    const pixels = await CanvasPixels(page, 20, 15);
    for (let y = 0; y < 15; ++y) {
      for (let x = 0; x < 20; ++x) {
        const byte = ByteAt(world, 5, 3 + x, 2 + y);
        assert.deepEqual(pixels[y * 20 + x], [byte, byte, byte], `x ${x}, y ${y}`);
      }
    }
    const place = await ScreenPlace(page, 19, 14);
    await page.mouse.move(place.x, place.y);
    const { point, rows } = await ReadOut(page);
    assert.equal(point, [`x 22, y 16`, `offset ${Hex(DataStart(5) + 16 * kWidth + 22, 6)} in block 5`,
      'anchor mark: not known (block 2 is not in the page)'].join('\n'));
    assert.deepEqual(rows, [['5', Hex(DataStart(5) + 16 * kWidth + 22, 6), Hex(ByteAt(world, 5, 22, 16), 2)]]);
    await page.close();
  });

  test('a --diff page marks exactly the changed points and counts them per block', async () => {
    const { page, seen } = await Open('diff.html');
    assert.deepEqual(seen.errors, []);
    for (let block = 1; block <= kBlocks; ++block) {
      await ShowAtOne(page, block, false);
      const pixels = await CanvasPixels(page);
      let changed = 0;
      for (let y = 0; y < kHeight; ++y) {
        for (let x = 0; x < kWidth; ++x) {
          const offset = DataStart(block) + y * kWidth + x;
          const differs = world[offset] !== other[offset];
          changed += differs ? 1 : 0;
          assert.equal(!IsGray(pixels[y * kWidth + x]), differs, `block ${block}, x ${x}, y ${y}`);
        }
      }
      const count = await page.textContent('#changed-' + block);
      assert.equal(count, `${changed} ${changed === 1 ? 'differs' : 'differ'}`);
    }
    await page.keyboard.press('c');
    assert.ok((await CanvasPixels(page)).every(IsGray));
    await page.close();
  });
});

// The page as a place to work: finding marks, pinning and linking a point,
// painting a change list that kartgrid patch applies.
describe('kartgrid view, at work', () => {
  const kBig = 4096;
  // Far apart, so each has a screen pixel of its own at Fit; in file order.
  const kAnchors = [[3000, 17], [4095, 2000], [5, 4000], [4095, 4095]];
  const kLineX = 1234;  // a column of FF through block 1's 00
  let big;

  const BigStart = (block) => kHeader + (block - 1) * (16 + kBig * kBig) + 16;

  before(() => {
    big = Buffer.alloc(kHeader + 2 * (16 + kBig * kBig));
    big.writeInt16LE(kBig, 2348);
    big.writeInt16LE(kBig, 2350);
    for (let y = 0; y < kBig; ++y) big[BigStart(1) + y * kBig + kLineX] = 0xff;
    for (const [x, y] of kAnchors) big[BigStart(2) + y * kBig + x] = 0x40 | 0x11;
    fs.writeFileSync(path.join(folder, 'BIG.WLD'), big);
    execFileSync(kKartgrid, ['view', 'BIG.WLD'], { cwd: folder });
    fs.copyFileSync(path.join(folder, kName), path.join(folder, 'PAINT.WLD'));
    execFileSync(kKartgrid, ['view', 'PAINT.WLD'], { cwd: folder });
  });

  // Waits until the block shown is reduced whole for the zoom.
  const Built = (page) => page.waitForFunction(() => document.documentElement.dataset.building === undefined);

  // The canvas's pixels that are not a gray: [x, y] each.
  async function MarkedPixels(page) {
    return page.evaluate(() => {
      const canvas = document.getElementById('map');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const found = [];
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] !== 0 && (data[i] !== data[i + 1] || data[i + 1] !== data[i + 2])) {
          found.push([(i / 4) % canvas.width, Math.floor(i / 4 / canvas.width)]);
        }
      }
      return found;
    });
  }

  async function Pixel(page, x, y) {
    return page.evaluate(([px, py]) => Array.from(
      document.getElementById('map').getContext('2d').getImageData(px, py, 1, 1).data), [x, y]);
  }

  const Point = async (page) => (await page.textContent('#point')).split('\n');

  test('at Fit on 4096 x 4096 every single anchor has a pixel, and its readout names its cell', async () => {
    const { page, seen } = await Open('BIG.WLD.html');
    assert.deepEqual(seen.errors, []);
    await page.check('#block-choice-2');
    await Built(page);
    const zoom = await page.textContent('#zoom-level');
    const k = Number(/^1\/(\d+)\u00d7$/.exec(zoom)[1]);
    assert.ok(k > 1, zoom);
    const pixels = await MarkedPixels(page);
    assert.equal(pixels.length, kAnchors.length, JSON.stringify(pixels));
    const box = await page.locator('#map').boundingBox();
    const cells = [];
    for (const [px, py] of pixels) {
      await page.mouse.move(box.x + px + 0.5, box.y + py + 0.5);
      const [place, , , pixel] = await Point(page);
      const [, x, y] = /^x (\d+), y (\d+)$/.exec(place).map(Number);
      assert.equal(pixel, `its screen pixel: ${k} \u00d7 ${k} points`);
      cells.push([x, y]);
    }
    for (const [ax, ay] of kAnchors) {
      assert.ok(cells.some(([x, y]) => ax >= x && ax < x + k && ay >= y && ay < y + k), `anchor ${ax}, ${ay}`);
    }
    await page.close();
  });

  test('a line one point wide shows at Fit as its points\' greatest, not as their least', async () => {
    const { page } = await Open('BIG.WLD.html');
    await Built(page);
    const box = await page.locator('#map').boundingBox();
    for (const [mode, shows] of [['max', true], ['min', false]]) {
      await page.selectOption('#reduce', mode);
      const white = await page.evaluate(() => {
        const canvas = document.getElementById('map');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const columns = new Set();
        for (let i = 0; i < data.length; i += 4) if (data[i] === 255 && data[i + 3] === 255) columns.add((i / 4) % canvas.width);
        return Array.from(columns);
      });
      assert.equal(white.length, shows ? 1 : 0, mode);
      if (shows) {
        await page.mouse.move(box.x + white[0] + 0.5, box.y + box.height / 2);
        const [place, , , pixel] = await Point(page);
        const k = Number(/(\d+) \u00d7/.exec(pixel)[1]);
        const x = Number(/^x (\d+)/.exec(place)[1]);
        assert.ok(kLineX >= x && kLineX < x + k, place);
      }
    }
    await page.close();
  });

  test('next and previous anchor walk the marks in file order, each pinned and in view', async () => {
    const { page } = await Open('BIG.WLD.html');
    const walked = [];
    for (let i = 0; i < kAnchors.length; ++i) {
      await page.getByRole('button', { name: 'Next anchor', exact: true }).click();
      await page.waitForFunction((n) => location.hash.includes('x='), i);
      const [place] = await Point(page);
      walked.push(place);
      assert.match(await page.textContent('#pin-state'), /^Pinned/);
      // The pinned point is drawn at the middle of the map, in its anchor colour.
      const size = await page.evaluate(() => [document.getElementById('map').width, document.getElementById('map').height]);
      const [r, g, b] = await Pixel(page, Math.floor(size[0] / 2), Math.floor(size[1] / 2));
      assert.ok(r > g && b > g, `the anchor's pixel ${r}, ${g}, ${b}`);
    }
    assert.deepEqual(walked, kAnchors.map(([x, y]) => `x ${x}, y ${y}`));
    await page.getByRole('button', { name: 'Next anchor', exact: true }).click();
    assert.equal(await page.textContent('#status'), 'No anchor mark after this point.');
    await page.focus('#map-view');
    await page.keyboard.press('[');
    assert.equal((await Point(page))[0], `x ${kAnchors[2][0]}, y ${kAnchors[2][1]}`);
    await page.getByRole('button', { name: 'Previous anchor', exact: true }).click();
    assert.equal((await Point(page))[0], `x ${kAnchors[1][0]}, y ${kAnchors[1][1]}`);
    await page.close();
  });

  test('Go to and the hash pin the point they name', async () => {
    const { page, url } = await Open(kName + '.html');
    const goTo = page.getByLabel('Go to', { exact: true });
    const point = page.getByRole('region', { name: 'Point', exact: true });
    const cases = [
      { text: '17,9', block: 1, x: 17, y: 9 },
      { text: Hex(DataStart(5) + 20 * kWidth + 30, 6), block: 5, x: 30, y: 20 },
      { text: '0x' + Hex(DataStart(14), 6).toLowerCase(), block: 14, x: 0, y: 0 },
    ];
    for (const c of cases) {
      await goTo.fill(c.text);
      await goTo.press('Enter');
      await page.waitForFunction((b) => document.documentElement.dataset.shown === String(b), c.block);
      assert.deepEqual((await point.locator('#point').textContent()).split('\n').slice(0, 2),
        [`x ${c.x}, y ${c.y}`, `offset ${Hex(DataStart(c.block) + c.y * kWidth + c.x, 6)} in block ${c.block}`], c.text);
      const hash = await page.evaluate(() => location.hash);
      const zoom = (await page.textContent('#zoom-level')).replace('\u00d7', '');
      assert.equal(hash, `#block=${c.block}&x=${c.x}&y=${c.y}&zoom=${zoom}`, c.text);
    }
    for (const [text, problem] of [['99,3', /not in the page/], ['0930', /header of block 1/], ['12', /file header/],
      ['x', /Give x,y/]]) {
      await goTo.fill(text);
      await goTo.press('Enter');
      assert.match(await page.textContent('#go-problem'), problem, text);
    }
    // A click pins the point; the pointer moving on leaves it.
    await page.focus('#map-view');
    await page.keyboard.press('1');
    await page.keyboard.press('Home');
    const place = await ScreenPlace(page, 8, 3);
    await page.mouse.click(place.x, place.y);
    await page.mouse.move(place.x + 10, place.y + 10);
    assert.match(await point.locator('#point').textContent(), /^x 8, y 3\n/);
    const hash = await page.evaluate(() => location.hash);
    assert.equal(hash, '#block=14&x=8&y=3&zoom=1');
    await page.close();

    // A page opened at a hash shows that point pinned, in the middle, at that zoom.
    // A point without an anchor mark, so it is drawn in its own gray.
    let hx = 20;
    while (ByteAt(world, 2, hx, 11) & 0x40) ++hx;
    const opened = await browser.context.newPage();
    await opened.goto(url + `#block=3&x=${hx}&y=11&zoom=8`);
    await opened.waitForFunction(() => document.documentElement.dataset.state === 'ready');
    assert.equal(await opened.textContent('#zoom-level'), '8\u00d7');
    assert.equal((await Point(opened))[0], `x ${hx}, y 11`);
    assert.equal(await opened.evaluate(() => document.documentElement.dataset.shown), '3');
    const size = await opened.evaluate(() => [document.getElementById('map').width, document.getElementById('map').height]);
    const byte = ByteAt(world, 3, hx, 11);
    assert.deepEqual(await Pixel(opened, Math.floor(size[0] / 2), Math.floor(size[1] / 2)), [byte, byte, byte, 255]);
    await opened.close();
  });

  test('on a --diff page next and previous change walk the changes in file order, listed with both bytes', async () => {
    const page_text = fs.readFileSync(path.join(folder, 'diff.html'), 'latin1');
    // A change picture only for the blocks with changes.
    const pictures = Array.from(page_text.matchAll(/id="changes-(\d+)"/g), (m) => Number(m[1]));
    assert.deepEqual(pictures, [2, 3, 14]);
    const { page, seen } = await Open('diff.html');
    const order = [[2, 0, 0], [3, 5, 7], [3, 6, 7], [3, 36, 22], [14, 20, 1]];
    const listed = await page.evaluate(() => Array.from(document.querySelectorAll('#change-list tbody tr'),
      (row) => Array.from(row.cells, (cell) => cell.textContent)));
    assert.deepEqual(listed, order.map(([b, x, y]) => [String(b), String(x), String(y),
      Hex(ByteAt(world, b, x, y), 2), Hex(ByteAt(other, b, x, y), 2)]));
    const next = page.getByRole('button', { name: 'Next change', exact: true });
    for (const [b, x, y] of order) {
      await next.click();
      await page.waitForFunction(([bb, xx]) => location.hash.startsWith(`#block=${bb}&x=${xx}&`), [b, x]);
      const lines = await Point(page);
      assert.equal(lines[0], `x ${x}, y ${y}`);
      assert.equal(lines[3], `differs from OTHER.WLD: yes, its byte ${Hex(ByteAt(other, b, x, y), 2)}`);
    }
    await next.click();
    assert.equal(await page.textContent('#status'), 'No change after this point.');
    await page.focus('#map-view');
    for (const [b, x, y] of order.slice(0, -1).reverse()) {
      await page.keyboard.press('{');
      await page.waitForFunction(([bb, xx]) => location.hash.startsWith(`#block=${bb}&x=${xx}&`), [b, x]);
      assert.equal((await Point(page))[0], `x ${x}, y ${y}`);
    }
    await page.getByRole('button', { name: 'Previous change', exact: true }).click();
    assert.equal(await page.textContent('#status'), 'No change before this point.');
    assert.deepEqual(seen.errors, []);
    await page.close();
  });

  test('painted points, saved, are what kartgrid patch writes, and kartgrid undo gives the bytes back', async () => {
    const { page, seen } = await Open('PAINT.WLD.html');
    await ShowAtOne(page, 3, false);
    const At = (x, y) => ScreenPlace(page, x, y);
    await page.getByRole('button', { name: 'Paint', exact: true }).click();
    assert.equal(await page.getByRole('button', { name: 'Paint', exact: true }).getAttribute('aria-pressed'), 'true');
    const value = page.getByLabel('Value', { exact: true });
    const expected = new Map();  // offset -> new byte
    const Expect = (block, x, y, byte) => expected.set(DataStart(block) + y * kWidth + x, byte);
    // A point, and a stroke along a row.
    await value.fill('a5');
    let p = await At(3, 4);
    await page.mouse.click(p.x, p.y);
    Expect(3, 3, 4, 0xa5);
    await value.fill('5A');
    p = await At(10, 2);
    const q = await At(14, 2);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(q.x, q.y, { steps: 2 });
    await page.mouse.up();
    for (let x = 10; x <= 14; ++x) Expect(3, x, 2, 0x5a);
    // A rectangle, undone and redone.
    await page.check('input[name=shape][value=rectangle]');
    await value.fill('00');
    p = await At(22, 12);
    const r = await At(20, 10);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(r.x, r.y, { steps: 3 });
    await page.mouse.up();
    for (let y = 10; y <= 12; ++y) for (let x = 20; x <= 22; ++x) Expect(3, x, y, 0);
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    assert.deepEqual(await CanvasPixels(page, kWidth, kHeight).then((px) => px[11 * kWidth + 21]),
      [ByteAt(world, 3, 21, 11), ByteAt(world, 3, 21, 11), ByteAt(world, 3, 21, 11)]);
    await page.getByRole('button', { name: 'Redo', exact: true }).click();
    assert.deepEqual((await CanvasPixels(page))[11 * kWidth + 21], [0, 0, 0]);
    // The anchor mark as its own brush, in block 2 whatever block is shown.
    await page.check('input[name=shape][value=point]');
    const unmarked = [];
    const marked = [];
    for (let i = 0; i < kWidth * kHeight && (unmarked.length < 1 || marked.length < 1); ++i) {
      const x = i % kWidth, y = Math.floor(i / kWidth);
      if (y < 14) continue;
      ((ByteAt(world, 2, x, y) & 0x40) ? marked : unmarked).push([x, y]);
    }
    for (const [brush, [x, y]] of [['anchor-set', unmarked[0]], ['anchor-clear', marked[0]]]) {
      await page.check(`input[name=brush][value=${brush}]`);
      p = await At(x, y);
      await page.mouse.click(p.x, p.y);
      Expect(2, x, y, brush === 'anchor-set' ? ByteAt(world, 2, x, y) | 0x40 : ByteAt(world, 2, x, y) & ~0x40);
    }
    // The pick takes the byte under the pointer into the value.
    await page.check('input[name=brush][value=pick]');
    p = await At(30, 20);
    await page.mouse.click(p.x, p.y);
    assert.equal(await value.inputValue(), Hex(ByteAt(world, 3, 30, 20), 2));
    // A point painted back to its own byte is no change.
    await page.check('input[name=brush][value=value]');
    await value.fill('11');
    p = await At(30, 21);
    await page.mouse.click(p.x, p.y);
    await value.fill(Hex(ByteAt(world, 3, 30, 21), 2));
    await page.mouse.click(p.x, p.y);
    for (const [offset, byte] of expected) if (world[offset] === byte) expected.delete(offset);
    assert.match(await page.textContent('#painted'), new RegExp(`^${expected.size} points painted`));

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Save changes', exact: true }).click();
    const saved = path.join(folder, 'painted.diff');
    await (await download).saveAs(saved);
    assert.deepEqual(seen.errors, []);
    await page.close();

    const paint = path.join(folder, 'PAINT.WLD');
    execFileSync(kKartgrid, ['patch', paint, saved]);
    const patched = fs.readFileSync(paint);
    const differing = [];
    for (let i = 0; i < patched.length; ++i) if (patched[i] !== world[i]) differing.push([i, patched[i]]);
    assert.deepEqual(differing, Array.from(expected).sort((a, b) => a[0] - b[0]));
    // The saved list is the one kartgrid diff writes for the same change.
    fs.writeFileSync(path.join(folder, 'ORIGINAL.WLD'), world);
    let listed = '';
    try {
      execFileSync(kKartgrid, ['diff', path.join(folder, 'ORIGINAL.WLD'), paint]);
    } catch (error) {
      assert.equal(error.status, 1);
      listed = error.stdout.toString();
    }
    assert.equal(fs.readFileSync(saved, 'utf8'), listed);
    execFileSync(kKartgrid, ['undo', paint]);
    assert.ok(fs.readFileSync(paint).equals(world));
  });
  test('the stretch draws its range as the whole of the grays', async () => {
    const { page } = await Open(kName + '.html');
    await ShowAtOne(page, 4, false);
    await page.fill('#stretch-low', '40');
    await page.fill('#stretch-high', 'c0');
    await page.press('#stretch-high', 'Enter');
    assert.equal(await page.textContent('#mapping'),
      'Bytes 40 and below are drawn black, C0 and above white, those between in evenly spaced grays.');
    const pixels = await CanvasPixels(page);
    for (let i = 0; i < kWidth * kHeight; ++i) {
      const byte = ByteAt(world, 4, i % kWidth, Math.floor(i / kWidth));
      const gray = byte <= 0x40 ? 0 : byte >= 0xc0 ? 255 : Math.round((byte - 0x40) * 255 / 0x80);
      assert.deepEqual(pixels[i], [gray, gray, gray], `byte ${byte}`);
    }
    await page.close();
  });

  test('from the keyboard: a point pinned and copied, painted on an area page, saved in the map\'s own x and y', async () => {
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const { page } = await Open('area.html');
    await page.focus('#map-view');
    await page.keyboard.press('1');
    await page.keyboard.press('Home');
    // From the area's corner, 3 right and 2 down: map point (6, 4).
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowDown', 'Enter']) {
      await page.keyboard.press(key);
    }
    assert.match(await page.textContent('#pin-state'), /^Pinned/);
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, new RegExp(`^x 6, y 4\noffset ${Hex(DataStart(5) + 4 * kWidth + 6, 6)} in block 5\n[^]*` +
      `block 5 offset ${Hex(DataStart(5) + 4 * kWidth + 6, 6)} byte ${Hex(ByteAt(world, 5, 6, 4), 2)}\n$`));
    await page.focus('#map-view');
    await page.keyboard.press('p');
    await page.fill('#paint-value', Hex(ByteAt(world, 5, 7, 4) ^ 0x01, 2));
    await page.focus('#map-view');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+z');
    assert.equal(await page.textContent('#painted'), 'No point painted.');
    await page.keyboard.press('Control+y');
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Save changes', exact: true }).click();
    const saved = await (await download).path();
    assert.equal(fs.readFileSync(saved, 'utf8').split('\n')[1],
      ['5', '7', '4', Hex(ByteAt(world, 5, 7, 4), 2), Hex(ByteAt(world, 5, 7, 4) ^ 0x01, 2)].join('\t'));
    await page.close();
  });
});

describe('kartgrid view, on every screen', () => {
  const MapBox = (page) => page.locator('#map-view').boundingBox();
  // How many of the canvas's pixels are drawn (not left clear).
  const Drawn = (page) => page.evaluate(() => {
    const canvas = document.getElementById('map');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let drawn = 0;
    for (let i = 3; i < data.length; i += 4) drawn += data[i] === 255 ? 1 : 0;
    return drawn;
  });
  const Zoom = (page) => page.textContent('#zoom-level');

  test('a phone shows the map at least 300 x 300, the panels folded below, nothing wider than the screen', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto('file://' + path.join(folder, 'BIG.WLD.html'));
    await page.waitForFunction(() => document.documentElement.dataset.state === 'ready');
    await page.waitForFunction(() => document.documentElement.dataset.building === undefined);
    const box = await MapBox(page);
    assert.ok(box.width >= 300 && box.height >= 300, JSON.stringify(box));
    assert.match(await Zoom(page), /^1\/\d+\u00d7$/);
    assert.ok(await Drawn(page) > 250 * 250);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390));
    assert.equal(await page.locator('nav details[open]').count(), 0);
    // The panels open when asked, below the map.
    await page.getByText('Paint', { exact: true }).first().click();
    assert.ok(await page.getByRole('button', { name: 'Paint', exact: true }).isVisible());
    const paint = await page.getByRole('button', { name: 'Paint', exact: true }).boundingBox();
    assert.ok(paint.y > box.y + box.height);
    await page.close();
  });

  test('a resize refits the map unless the user zoomed, and a widened map is drawn at once', async () => {
    const { page } = await Open(kName + '.html');
    const fitted = await Zoom(page);
    await page.setViewportSize({ width: 700, height: 500 });
    await page.waitForFunction((z) => document.getElementById('zoom-level').textContent !== z, fitted);
    const narrow = await Zoom(page);
    const box = await MapBox(page);
    assert.equal(Number(narrow.replace('\u00d7', '')), Math.min(32, Math.floor(Math.min(box.width / kWidth, box.height / kHeight))));
    await page.focus('#map-view');
    await page.keyboard.press('-');
    const chosen = await Zoom(page);
    const before = await page.evaluate(() => document.getElementById('map').width);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.waitForFunction((w) => document.getElementById('map').width > w, before);
    assert.equal(await Zoom(page), chosen);
    const zoom = Number(chosen.replace('\u00d7', ''));
    assert.equal(await Drawn(page), kWidth * zoom * kHeight * zoom);
    await page.keyboard.press('0');
    assert.notEqual(await Zoom(page), chosen);
    await page.close();
  });

  test('light and dark follow the system', async () => {
    const page = await browser.context.newPage();
    const backs = [];
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto('file://' + path.join(folder, 'area.html'));
      await page.waitForFunction(() => document.documentElement.dataset.state === 'ready');
      backs.push(await page.evaluate(() => {
        const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number);
        const [tr, tg, tb] = getComputedStyle(document.body).color.match(/\d+/g).map(Number);
        return { back: r + g + b, text: tr + tg + tb };
      }));
    }
    assert.ok(backs[0].back > 600 && backs[0].text < 150, JSON.stringify(backs[0]));
    assert.ok(backs[1].back < 150 && backs[1].text > 600, JSON.stringify(backs[1]));
    await page.close();
  });

  test('two fingers pinch the zoom about their middle; a touchpad\'s small wheel steps zoom by as much', async () => {
    const { page } = await Open(kName + '.html');
    await page.focus('#map-view');
    await page.keyboard.press('1');
    await page.keyboard.press('Home');
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 2 });
    const box = await page.locator('#map').boundingBox();
    // The fingers about point (10, 8) at 1x.
    const mid = { x: box.x + 10.5, y: box.y + 8.5 };
    const Touch = (type, spread) => cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: type === 'touchEnd' ? [] : [
        { x: mid.x - spread, y: mid.y, id: 1 }, { x: mid.x + spread, y: mid.y, id: 2 }],
    });
    await Touch('touchStart', 5);
    for (const spread of [10, 15, 20]) await Touch('touchMove', spread);
    await Touch('touchEnd', 0);
    assert.equal(await Zoom(page), '4\u00d7');
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: false });
    await cdp.detach();
    // The point between the fingers is still there.
    await page.mouse.move(mid.x, mid.y);
    assert.match(await page.textContent('#point'), /^x 10, y 8\n/);

    // A touchpad pinch comes as the wheel with Ctrl and small deltas.
    await page.keyboard.press('1');
    await page.keyboard.press('Home');
    const zooms = [];
    await page.keyboard.down('Control');
    for (let i = 0; i < 10; ++i) {
      await page.mouse.wheel(0, -10);
      zooms.push(await Zoom(page));
    }
    await page.keyboard.up('Control');
    // 10 of 10 pixels each double the zoom, a step at a time.
    assert.deepEqual(zooms, ['1\u00d7', '1\u00d7', '1\u00d7', '1\u00d7', '1\u00d7', '2\u00d7', '2\u00d7', '2\u00d7', '2\u00d7', '2\u00d7']);
    assert.match(await page.textContent('#point'), /^x 10, y 8\n/);
    await page.close();
  });

  test('a page with scripts off, or cut short, says so', async () => {
    const page = await browser.context.newPage();
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Emulation.setScriptExecutionDisabled', { value: true });
    await page.goto('file://' + path.join(folder, 'area.html'));
    assert.ok(!(await page.isVisible('#status')));
    assert.match(await page.innerText('header'), /Scripts are off in this browser/);
    await cdp.detach();
    await page.close();
    const text = fs.readFileSync(path.join(folder, kName + '.html'), 'latin1');
    const cuts = [
      { at: text.indexOf('id="facts"') - 20, says: /cut short before its blocks/, blocks: 0 },
      { at: text.indexOf('id="block-7"') + 200, says: /cut short: block 7: its picture is cut short/, blocks: 6 },
      { at: text.indexOf('id="page-end"') - 20, says: /cut short: it ends after its last block/, blocks: 14 },
    ];
    for (const cut of cuts) {
      fs.writeFileSync(path.join(folder, 'cut.html'), text.slice(0, cut.at), 'latin1');
      const { page: cutPage, seen } = await OpenAny('cut.html');
      assert.equal(await cutPage.evaluate(() => document.documentElement.dataset.state), 'cut-short', String(cut.says));
      assert.match(await cutPage.textContent('#status'), cut.says);
      assert.equal(await cutPage.locator('#blocks input:enabled').count(), cut.blocks, String(cut.says));
      assert.deepEqual(seen.errors, []);
      await cutPage.close();
    }
  });
});
