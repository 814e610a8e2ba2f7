/** Keys that move between the tabs of a tab list; any other key leaves the choice to the browser. */
export type TabKey = "ArrowLeft" | "ArrowRight" | "Home" | "End";

/**
 * The tab index a key press moves to, wrapping at both ends; undefined for keys the tab list ignores.
 * Right to left, the arrow keys follow the reading direction: ArrowLeft moves forward.
 */
export function tabIndexAfterKey(
  key: string,
  current: number,
  count: number,
  rtl: boolean,
): number | undefined {
  if (count <= 0) return undefined;
  const forward = rtl ? "ArrowLeft" : "ArrowRight";
  const backward = rtl ? "ArrowRight" : "ArrowLeft";
  if (key === forward) return (current + 1) % count;
  if (key === backward) return (current - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return undefined;
}
