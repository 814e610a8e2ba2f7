// A test page that starts the session store exactly as the client's entry module does, without screens.
import "../../src/app/confineStorage";
import { serviceApi } from "../../src/api/catalogue";
import { wirePage } from "../../src/app/wiring";
import { pageKeys } from "../../src/crypto/identity/pageKeys";
import * as signIn from "../../src/session";
import { REFRESH_RETRY_MS } from "../../src/session/sessionStore";

const { sessionStore } = wirePage();
const ensureIdentity = async () => (await pageKeys()).ensureIdentity();

// Counts page starts in this tab, so a test can tell a reload from a state change.
const starts = Number(sessionStorage.getItem("harness.starts") ?? "0") + 1;
sessionStorage.setItem("harness.starts", String(starts));

// Counts the 60 s refresh retries armed, so a test that moves the clock knows a retry is waiting.
const retries = { armed: 0 };
const platformSetTimeout = window.setTimeout;
window.setTimeout = ((handler: TimerHandler, ms?: number, ...rest: unknown[]) => {
  if (ms === REFRESH_RETRY_MS) retries.armed++;
  return platformSetTimeout(handler, ms, ...rest);
}) as typeof window.setTimeout;

Object.assign(window, {
  sessionHarness: { store: sessionStore, starts, retries, signIn, serviceApi, ensureIdentity },
});
void sessionStore.getState().boot();
