import { describe, expect, it } from "vitest";
import { queuePendingLogout } from "../slots/pendingLogouts";
import type { SessionBoundaryCode } from "./errors";
import { type ApiSession, readStoredSession, tokenForRequest } from "./session";

const alice: ApiSession = { access_token: "a-old", user: { id: "u-a" }, device_id: "d-1" };
const aliceRefreshed: ApiSession = { ...alice, access_token: "a-new" };
const bob: ApiSession = { access_token: "b", user: { id: "u-b" }, device_id: "d-9" };
const admin: ApiSession = {
  access_token: "adm",
  user: { id: "u-x" },
  device_id: "d-x",
  auth_mode: "admin_cookie",
};

describe("tokenForRequest", () => {
  it.each<[string, ApiSession, ApiSession | undefined, string | SessionBoundaryCode]>([
    ["sends the freshest token of the same user and device", alice, aliceRefreshed, "a-new"],
    ["stops when another account is stored", alice, bob, "session_changed"],
    ["stops when the device changed", alice, { ...alice, device_id: "d-2" }, "session_changed"],
    [
      "stops when the stored session is an administrator's",
      alice,
      { ...alice, auth_mode: "admin_cookie" },
      "session_changed",
    ],
    ["stops when the captured session lacks a device", { ...alice, device_id: "" }, alice, "session_changed"],
    ["stops when nothing is stored", alice, undefined, "session_missing"],
    ["stops when the stored session has no token", alice, { ...alice, access_token: "" }, "session_missing"],
    ["uses an administrator's own token without storage", admin, bob, "adm"],
    [
      "stops an administrator session without a token",
      { ...admin, access_token: "" },
      undefined,
      "session_missing",
    ],
  ])("%s", (_, captured, stored, expected) => {
    let outcome: string;
    try {
      outcome = tokenForRequest(captured, stored);
    } catch (error) {
      outcome = (error as { code: string }).code;
    }
    expect(outcome).toBe(expected);
  });
});

describe("readStoredSession", () => {
  it("reads this slot's session, but not one whose refresh token is queued for logout", () => {
    localStorage.setItem("zelk.session", JSON.stringify({ ...alice, refresh_token: "r-1" }));
    expect(readStoredSession()?.access_token).toBe("a-old");
    queuePendingLogout("r-1");
    expect(readStoredSession()).toBeUndefined();
    localStorage.setItem("zelk.session", "{broken");
    expect(readStoredSession()).toBeUndefined();
    localStorage.clear();
  });
});
