// Chromium for the page's checks through a web server: playwright-core from
// the page tests (npm ci in tests/page), the browser that CHROMIUM names or
// chromium on PATH, and a page that reports every fault a user would not
// see: console errors, script errors and the security policy's violations
// (window.tvstatViolations).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const pageTests = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../page');

// The browser and its driver; missing(what) is called for a tool not there.
export async function findChromium(missing) {
  let chromium;
  try {
    ({ chromium } = createRequire(path.join(pageTests, 'package.json'))('playwright-core'));
  } catch {
    missing("playwright-core is not installed: run 'npm ci' in tests/page");
  }
  const { findProgram } = await import(path.join(pageTests, 'web_server.mjs'));
  const executable = findProgram(process.env.CHROMIUM || 'chromium');
  if (!executable || !fs.existsSync(executable)) missing('chromium is not on PATH (Debian package chromium)');
  return { chromium, executable };
}

// A page that logs in as username, its faults pushed onto faults; the caller
// closes the browser.
export async function openWatchedPage({ chromium, executable }, { args = [], username, password, faults }) {
  const browser = await chromium.launch({
    executablePath: executable,
    // Chromium's sandbox refuses to run as root.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-dev-shm-usage', ...args],
  });
  try {
    const context = await browser.newContext({ httpCredentials: { username, password } });
    // Every violation the policy reports, from the first script on.
    await context.addInitScript(() => {
      window.tvstatViolations = [];
      document.addEventListener('securitypolicyviolation', (event) => window.tvstatViolations.push(
        `${event.effectiveDirective} refused ${event.blockedURI || 'inline'} (${event.sourceFile}:${event.lineNumber})`));
    });
    const page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') faults.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => faults.push(`script error: ${error.message}`));
    return { browser, page };
  } catch (error) {
    await browser.close();
    throw error;
  }
}
