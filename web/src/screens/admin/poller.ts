/**
 * Runs `load` now and then every `everyMs`; a round is skipped while the previous one still runs, so loads
 * never overlap. Returns the stop function.
 */
export function startPolling(load: () => Promise<void>, everyMs: number): () => void {
  let running = false;
  const round = async () => {
    if (running) return;
    running = true;
    try {
      await load();
    } finally {
      running = false;
    }
  };
  void round();
  const timer = setInterval(() => void round(), everyMs);
  return () => clearInterval(timer);
}
