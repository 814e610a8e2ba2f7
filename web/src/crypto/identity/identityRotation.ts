const rotationListeners = new Set<() => void>();

/**
 * Registers what must forget keys derived from the old identity when the service asks for a new one
 * (the sealed-message key caches); returns the unregister function.
 */
export function onIdentityRotated(listener: () => void): () => void {
  rotationListeners.add(listener);
  return () => rotationListeners.delete(listener);
}

/** Tells every registered cache that the identity was replaced. */
export function identityRotated(): void {
  for (const listener of rotationListeners) {
    try {
      listener();
    } catch {
      // One cache that fails to clear must not keep the new keys from being published.
    }
  }
}
