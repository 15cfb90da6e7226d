// Takes the README's picture of a page of kartgrid view: block 2 of the
// demo world, the pointer on a point that differs.
// Usage: node tests/browser/screenshot.js PAGE.html OUT.png
'use strict';
const path = require('node:path');
const { LaunchChromium } = require('./chromium.js');

(async () => {
  const browser = await LaunchChromium();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 560 });
    await page.goto('file://' + path.resolve(process.argv[2]));
    await page.waitForFunction(() => document.documentElement.dataset.state === 'ready');
    await page.check('#block-choice-2');
    await page.waitForFunction(() => document.documentElement.dataset.shown === '2');
    // The first point that differs, found from the page's own marks.
    const box = await page.locator('#map').boundingBox();
    const place = await page.evaluate(() => {
      const canvas = document.getElementById('map');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] < data[i + 1] - 60) return { x: (i / 4) % canvas.width, y: Math.floor(i / 4 / canvas.width) };
      }
      return { x: canvas.width / 2, y: canvas.height / 2 };
    });
    await page.mouse.move(box.x + place.x + 6, box.y + place.y + 6);
    await page.screenshot({ path: process.argv[3] });
  } finally {
    await browser.Close();
  }
})();
