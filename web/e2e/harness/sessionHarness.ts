// A test page that starts the session store exactly as the client's entry module does, without screens.
import "../../src/app/confineStorage";
import { serviceApi } from "../../src/api/catalogue";
import { isAdminRoute } from "../../src/app/routes";
import { ensureIdentity } from "../../src/crypto/identity/identity";
import * as signIn from "../../src/session";
import { followSessionEvents } from "../../src/session/sessionFollowers";
import { REFRESH_RETRY_MS, startPageSession } from "../../src/session/sessionStore";

const { store: sessionStore, flushLogouts } = startPageSession(isAdminRoute());
followSessionEvents(sessionStore, flushLogouts, isAdminRoute());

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
