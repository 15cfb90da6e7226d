// Takes the README's picture of a page of kartgrid view: block 2 of the
// demo world with the points that differ marked, some points painted, and
// the readout pinned to one of them.
// Usage: node tests/browser/screenshot.js PAGE.html OUT.png
'use strict';
const path = require('node:path');
const { LaunchChromium } = require('./chromium.js');

(async () => {
  const browser = await LaunchChromium();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 760 });
    await page.goto('file://' + path.resolve(process.argv[2]));
    await page.waitForFunction(() => document.documentElement.dataset.state === 'ready');
    await page.check('#block-choice-2');
    await page.waitForFunction(() => document.documentElement.dataset.shown === '2');
    const box = await page.locator('#map').boundingBox();
    const zoom = Number((await page.textContent('#zoom-level')).replace('\u00d7', ''));
    const { left, top } = await page.evaluate(([z]) => {
      // The map is centred at Fit: where its corner lies on the canvas.
      const canvas = document.getElementById('map');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 3; i < data.length; i += 4) {
        if (data[i] === 255) return { left: (i >> 2) % canvas.width, top: Math.floor((i >> 2) / canvas.width), z };
      }
      return { left: 0, top: 0 };
    }, [zoom]);
    const At = (x, y) => ({ x: box.x + left + (x + 0.5) * zoom, y: box.y + top + (y + 0.5) * zoom });
    await page.getByRole('button', { name: 'Paint', exact: true }).click();
    await page.getByLabel('Value', { exact: true }).fill('BF');
    let from = At(14, 1);
    let to = At(19, 1);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    await page.check('input[name=shape][value=rectangle]');
    await page.getByLabel('Value', { exact: true }).fill('A0');
    from = At(15, 3);
    to = At(19, 4);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    await page.getByRole('button', { name: 'Paint', exact: true }).click();
    const pin = At(17, 1);
    await page.mouse.click(pin.x, pin.y);
    await page.mouse.move(pin.x + zoom * 3, pin.y + zoom * 2);
    await page.screenshot({ path: process.argv[3] });
  } finally {
    await browser.Close();
  }
})();
