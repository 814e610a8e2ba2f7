import { useEffect, useState } from "preact/hooks";

/** A resend wait: the seconds left (0 when none), ticking each second while it runs. */
export function useCooldown(clock: () => number = Date.now): {
  secondsLeft: number;
  start(seconds: number): void;
} {
  const [until, setUntil] = useState(0);
  const [now, setNow] = useState(clock);
  const running = until > now;
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(clock()), 1000);
    return () => clearInterval(timer);
  }, [running, clock]);
  return {
    secondsLeft: running ? Math.ceil((until - now) / 1000) : 0,
    start: (seconds: number) => {
      const started = clock();
      setNow(started);
      setUntil(started + seconds * 1000);
    },
  };
}
