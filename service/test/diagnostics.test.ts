import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { startTestService, testSession } from "./harness";

let service: RunningService;
let token: string;
beforeAll(async () => {
  service = await startTestService();
  token = (await testSession(service, "diag")).token;
});
afterAll(() => service.close());

const valid = { platform: "linux", version: "1.1.73", category: "unhandled_error" };

function report(body: unknown, bearer: string | null = token) {
  return fetch(`${service.url}/v1/diagnostics`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(bearer ? { Authorization: `Bearer ${bearer}` } : {}) },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
}

describe("diagnostics reports", () => {
  it("stores a report with exactly the three fields from a signed-in caller", async () => {
    const reply = await report(valid);
    expect(reply.status).toBe(204);
    const rows = service.db.prepare("SELECT platform, version, category FROM diagnostics_reports").all();
    expect(rows).toEqual([valid]);
  });

  it.each([
    ["no bearer", valid, null, 401],
    ["an unknown bearer", valid, "not-a-token", 401],
    ["an extra field", { ...valid, message: "TypeError at foo.ts" }, "token", 400],
    ["a missing field", { platform: "web", version: "1.1.73" }, "token", 400],
    ["an unknown platform", { ...valid, platform: "beos" }, "token", 400],
    ["an unknown category", { ...valid, category: "stack: at x" }, "token", 400],
    ["a version that is free text", { ...valid, version: "1.1.73 user typed this" }, "token", 400],
    ["a non-text field", { ...valid, version: 1.1 }, "token", 400],
    ["an array", [valid], "token", 400],
    ["an empty body", "", "token", 400],
    ["bad JSON", "{", "token", 400],
  ])("refuses %s", async (_case, body, bearer, status) => {
    const reply = await report(body, bearer === "token" ? token : bearer);
    expect(reply.status).toBe(status);
  });
});
