// Opens a page of kartgrid view in Debian's chromium and prints, in
// milliseconds, when the first block was drawn and when every block was
// read, then how long switching to the last block and a zoom step take.
// Usage: node bench/view_open.js PAGE.html
'use strict';
const path = require('node:path');
const { LaunchChromium } = require('../tests/browser/chromium.js');

(async () => {
  const page_file = path.resolve(process.argv[2]);
  const browser = await LaunchChromium();
  try {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    const start = Date.now();
    await page.goto('file://' + page_file, { timeout: 0 });
    const loaded = Date.now() - start;
    await page.waitForFunction(() => document.documentElement.dataset.shown !== undefined,
      null, { timeout: 0, polling: 50 });
    const first = Date.now() - start;
    await page.waitForFunction(() => document.documentElement.dataset.state !== undefined,
      null, { timeout: 0, polling: 50 });
    const ready = Date.now() - start;
    const state = await page.evaluate(() => document.documentElement.dataset.state);
    const last = await page.evaluate(() => {
      const radios = document.querySelectorAll('#blocks input');
      return radios[radios.length - 1].id.replace('block-choice-', '');
    });
    let t = Date.now();
    await page.check('#block-choice-' + last);
    await page.waitForFunction((b) => document.documentElement.dataset.shown === b, last,
      { polling: 10 });
    const switched = Date.now() - t;
    await page.focus('#map-view');
    t = Date.now();
    await page.keyboard.press('+');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    const zoomed = Date.now() - t;
    const heap = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
    console.log(JSON.stringify({ state, loaded, first, ready, switched, zoomed,
      heap_mb: Math.round(heap / 1048576), errors }));
  } finally {
    await browser.Close();
  }
})();
