import { useEffect } from "preact/hooks";

/** How far an on-screen keyboard covers the layout viewport, in whole pixels. */
export function keyboardInset(win: Window): number {
  const viewport = win.visualViewport;
  if (!viewport) return 0;
  return Math.max(0, Math.round(win.innerHeight - viewport.height - viewport.offsetTop));
}

/** Keeps the CSS variable --kb on the root element equal to the keyboard inset. */
export function useKeyboardInset(win: Window = window): void {
  useEffect(() => {
    const update = () => win.document.documentElement.style.setProperty("--kb", `${keyboardInset(win)}px`);
    update();
    const viewport = win.visualViewport;
    viewport?.addEventListener("resize", update);
    viewport?.addEventListener("scroll", update);
    win.addEventListener("resize", update);
    return () => {
      viewport?.removeEventListener("resize", update);
      viewport?.removeEventListener("scroll", update);
      win.removeEventListener("resize", update);
    };
  }, [win]);
}
