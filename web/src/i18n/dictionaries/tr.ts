// The Turkish texts the client carries: one chunk, loaded only when a page needs Turkish.
import base from "./tr.base.json";
import overlay from "./tr.overlay.json";

export const BUILT_IN = { base, overlay };
