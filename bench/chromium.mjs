// Debian's Chromium as every benchmark starts it (never a downloaded browser): headless, no background
// traffic, and a fresh profile per launch.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const { chromium } = createRequire(join(import.meta.dirname, "..", "web", "package.json"))(
  "playwright-core",
);

export const chromiumOptions = {
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

/** A browser context with its own profile folder, removed again by `close`. */
export async function launchWithProfile() {
  const profile = mkdtempSync(join(tmpdir(), "zelk-bench-"));
  const context = await chromium.launchPersistentContext(profile, chromiumOptions);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
