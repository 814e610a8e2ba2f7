// A test page that starts the session store exactly as the client's entry module does, without screens.
import "../../src/app/confineStorage";
import { isAdminRoute } from "../../src/app/routes";
import { followSessionEvents } from "../../src/session/sessionFollowers";
import { flushQueuedLogouts, sessionStore } from "../../src/session/sessionStore";

followSessionEvents(sessionStore, flushQueuedLogouts, isAdminRoute());

// Counts page starts in this tab, so a test can tell a reload from a state change.
const starts = Number(sessionStorage.getItem("harness.starts") ?? "0") + 1;
sessionStorage.setItem("harness.starts", String(starts));

Object.assign(window, { sessionHarness: { store: sessionStore, starts } });
void sessionStore.getState().boot();
