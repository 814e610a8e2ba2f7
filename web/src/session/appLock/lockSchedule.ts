/** Wrong PINs that cost nothing; the next one starts the first wait. */
export const FREE_FAILURES = 5;
const FIRST_WAIT_MS = 30_000;
const LONGEST_WAIT_MS = 900_000;

/** The wait that the `failures`-th consecutive wrong PIN starts: none for the first five, then doubling. */
export function waitAfterFailures(failures: number): number {
  if (failures <= FREE_FAILURES) return 0;
  return Math.min(LONGEST_WAIT_MS, FIRST_WAIT_MS * 2 ** (failures - FREE_FAILURES - 1));
}

/** The remaining whole seconds of a wait; any part of a second counts as one. */
export const waitSeconds = (remainingMs: number) => Math.ceil(remainingMs / 1000);
