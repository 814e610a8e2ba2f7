import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, inject } from "vitest";
import { launchChromium, type TestBrowser } from "../browser";
import { buildHarness, serveHarness } from "./buildHarness";

/**
 * One Chromium for the test file, with the harness page served under the service's origin. Pages opened
 * through `newPage` close after each test; `afterPagesClosed` then runs with none of them open.
 */
export function harnessBrowser(options: { afterPagesClosed?: () => Promise<void> } = {}) {
  let chromium: TestBrowser;
  const opened: Page[] = [];
  const harness = {
    /** The local service's origin, set once the browser is up. */
    origin: "",
    async newPage(): Promise<Page> {
      const page = await chromium.context.newPage();
      opened.push(page);
      return page;
    },
  };
  beforeAll(async () => {
    harness.origin = new URL(inject("serviceUrl")).origin;
    const files = await buildHarness();
    chromium = await launchChromium();
    await serveHarness(chromium.context, harness.origin, files);
  });
  afterAll(() => chromium.close());
  afterEach(async () => {
    for (const page of opened.splice(0)) await page.close();
    await options.afterPagesClosed?.();
  });
  return harness;
}
