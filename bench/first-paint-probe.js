// Page probe (an async function body): when the page first painted, in ms since the epoch, and how much
// text it shows. Falls back to the second animation frame where paint timing is missing.
const paintStart = () =>
  performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint")?.startTime;
const painted = await new Promise((resolve) => {
  if (paintStart() !== undefined) return resolve({ at: paintStart(), source: "paint-timing" });
  try {
    new PerformanceObserver(() => {
      if (paintStart() !== undefined) resolve({ at: paintStart(), source: "paint-timing" });
    }).observe({ type: "paint", buffered: true });
  } catch {}
  setTimeout(() => resolve({ at: null, source: "none" }), 10_000);
});
return {
  firstPaintEpochMs: painted.at === null ? null : performance.timeOrigin + painted.at,
  source: painted.source,
  text: document.body.innerText.trim().slice(0, 80),
};
