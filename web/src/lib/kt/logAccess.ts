/** The four log calls a check needs, bound to one signed-in session. Replies are read as untrusted JSON. */
export interface KtLogAccess {
  head(): Promise<unknown>;
  proof(userId: string, deviceId: string): Promise<unknown>;
  /** `toSize` asks for the proof up to that exact tree size rather than the log's newest. */
  consistency(fromSize: number, toSize?: number): Promise<unknown>;
  mine(): Promise<unknown>;
}

/** Builds the log access over a JSON GET function (the session's request function). */
export function ktLogAccessOver(getJson: (path: string) => Promise<unknown>): KtLogAccess {
  return {
    head: () => getJson("/v1/kt/head"),
    proof: (userId, deviceId) =>
      getJson(`/v1/kt/proof?user=${encodeURIComponent(userId)}&device=${encodeURIComponent(deviceId)}`),
    consistency: (fromSize, toSize) =>
      getJson(`/v1/kt/consistency?from=${fromSize}${toSize === undefined ? "" : `&to=${toSize}`}`),
    mine: () => getJson("/v1/kt/mine"),
  };
}
