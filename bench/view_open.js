// Opens a page of kartgrid view in Debian's chromium and prints, in
// milliseconds, when the first block was drawn and when every block was
// read, then how long switching to the last block and a zoom step take, the
// longest task the page ran, and the peak memory of the tab's process.
// Usage: node bench/view_open.js PAGE.html
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { LaunchChromium } = require('../tests/browser/chromium.js');

// The processes of the browser started with `profile`, by their command
// lines; a renderer is the process of a tab.
function Renderers(profile) {
  const found = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    let line;
    try {
      line = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (line.includes(profile) && line.includes('--type=renderer')) found.push(pid);
  }
  return found;
}

// The largest peak resident size among the renderers, in MB.
function PeakRendererMb(profile) {
  let most = 0;
  for (const pid of Renderers(profile)) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const kb = Number(/VmHWM:\s*(\d+)/.exec(status)[1]);
      most = Math.max(most, kb);
    } catch {}
  }
  return Math.round(most / 1024);
}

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
    // The moments the page marks its root, from the start of its navigation,
    // as the page's own clock has them: polling from outside would wait for
    // a turn between the page's slices of work.
    await page.addInitScript(() => {
      window.marked = {};
      new MutationObserver(() => {
        const data = document.documentElement.dataset;
        if (data.shown !== undefined && window.marked.first === undefined) window.marked.first = performance.now();
        if (data.state !== undefined && window.marked.ready === undefined) window.marked.ready = performance.now();
      }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-shown', 'data-state'] });
      window.longestTask = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          window.longestTask = Math.max(window.longestTask, entry.duration);
        }
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto('file://' + page_file, { timeout: 0 });
    await page.waitForFunction(() => document.documentElement.dataset.state !== undefined,
      null, { timeout: 0, polling: 50 });
    const { loaded, first, ready } = await page.evaluate(() => ({
      loaded: Math.round(performance.getEntriesByType('navigation')[0].loadEventStart),
      first: Math.round(window.marked.first),
      ready: Math.round(window.marked.ready),
    }));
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
    const longest = await page.evaluate(() => Math.round(window.longestTask));
    console.log(JSON.stringify({ state, loaded, first, ready, switched, zoomed,
      heap_mb: Math.round(heap / 1048576), tab_mb: PeakRendererMb(browser.profile), longest,
      errors }));
  } finally {
    await browser.Close();
  }
})();
