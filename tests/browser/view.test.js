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

// A page opened from its file, once its blocks are read; every request and
// console error it made is kept.
async function Open(name) {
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
  assert.equal(await page.evaluate(() => document.documentElement.dataset.state), 'ready');
  return { page, seen, url };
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
