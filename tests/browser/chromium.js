// Starts the chromium found on PATH (or in CHROMIUM) through playwright-core,
// with none of its own network traffic and a profile of its own.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// playwright-core as tests/browser/install.sh left it; when npm could not
// install it, the failure names npm's own words, which install.sh kept.
function RequirePlaywright() {
  try {
    return require('playwright-core');
  } catch (error) {
    const log = path.join(__dirname, 'node_modules', '.npm-ci.log');
    if (!fs.existsSync(log)) throw error;
    throw new Error('playwright-core is not installed: npm ci failed in tests/browser/:\n' +
      fs.readFileSync(log, 'utf8'));
  }
}
const { chromium } = RequirePlaywright();

function FindChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH; install Debian\'s chromium or set CHROMIUM');
}

// A browser and a profile folder, removed again by Close.
async function LaunchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kartgrid-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium refuses to start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: FindChromium(),
    headless: true,
    args,
    viewport: { width: 1200, height: 800 },
    deviceScaleFactor: 1,
  });
  return {
    context,
    profile,
    async Close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { LaunchChromium };
