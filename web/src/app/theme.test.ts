import { afterEach, describe, expect, it, vi } from "vitest";
import { applyTheme, readTheme, THEME_KEY } from "./theme";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  document.head.innerHTML = "";
});

describe("the colour theme", () => {
  it.each([
    ["classic", "classic", "#0B141A"],
    ["velmora", "velmora", "#F4EFE6"],
    ["", "velmora", "#F4EFE6"],
    ["Classic", "velmora", "#F4EFE6"],
    ["dark", "velmora", "#F4EFE6"],
    [null, "velmora", "#F4EFE6"],
  ])("stored %j applies %s with theme colour %s", (stored, theme, color) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    document.head.innerHTML = '<meta name="theme-color" content="#F4EFE6">';
    applyTheme(readTheme());
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    expect(document.querySelector('meta[name="theme-color"]')?.getAttribute("content")).toBe(color);
    expect(localStorage.getItem(THEME_KEY)).toBe(theme);
  });

  it("reads the default and still applies when storage fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(readTheme()).toBe("velmora");
    expect(() => applyTheme("classic")).not.toThrow();
    expect(document.documentElement.getAttribute("data-theme")).toBe("classic");
  });
});
