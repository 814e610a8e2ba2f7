/**
 * The platform's native backend when WebCrypto is there and the backend passes its probe, otherwise the
 * fallback; decided once, on first use. A fallback given as a loader is fetched only when chosen.
 */
export function nativeOrFallback<Backend>(
  nativeFor: (subtle: SubtleCrypto) => Backend,
  probe: (backend: Backend) => Promise<boolean>,
  fallback: Backend | (() => Promise<Backend>),
): () => Promise<Backend> {
  let chosen: Promise<Backend> | undefined;
  return () => {
    chosen ??= (async () => {
      const subtle = globalThis.crypto?.subtle;
      if (subtle) {
        const native = nativeFor(subtle);
        if (await probe(native)) return native;
      }
      return typeof fallback === "function" ? (fallback as () => Promise<Backend>)() : fallback;
    })();
    return chosen;
  };
}
