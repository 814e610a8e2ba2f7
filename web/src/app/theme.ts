import { localStorageIfUsable } from "../slots/platformStorage";

export type Theme = "velmora" | "classic";

export const THEME_KEY = "zelk.theme";
export const THEME_COLORS: Record<Theme, string> = { velmora: "#F4EFE6", classic: "#0B141A" };

/** "classic" only when stored exactly so; every other value (or none) is the default theme. */
export function readTheme(): Theme {
  try {
    return localStorageIfUsable()?.getItem(THEME_KEY) === "classic" ? "classic" : "velmora";
  } catch {
    return "velmora";
  }
}

export function applyTheme(theme: Theme, doc: Document = document): void {
  doc.documentElement.setAttribute("data-theme", theme);
  doc.querySelector('meta[name="theme-color"]')?.setAttribute("content", THEME_COLORS[theme]);
  try {
    localStorageIfUsable()?.setItem(THEME_KEY, theme);
  } catch {
    // The theme is applied for this page life even when it cannot be kept.
  }
}
