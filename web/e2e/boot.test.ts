import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium, type TestBrowser } from "./browser";

let chromium: TestBrowser;
beforeAll(async () => {
  chromium = await launchChromium();
});
afterAll(() => chromium.close());

describe("the client served by the local service", () => {
  it("shows the boot view under /web/ and on a deep client route", async () => {
    const page = await chromium.context.newPage();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    for (const path of ["/web/", "/web/chats/123"]) {
      await page.goto(new URL(path, inject("serviceUrl")).href);
      await expect.poll(() => page.locator("#root").textContent()).toContain("Zelk");
      expect(await page.getAttribute("html", "lang")).toBeTruthy();
    }
    expect(errors).toEqual([]);
    await page.close();
  });
});
