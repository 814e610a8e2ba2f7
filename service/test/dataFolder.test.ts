import { mkdtempSync, readdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { authClient, deviceFields, uniqueName } from "./authClient";
import { startTestService } from "./harness";

const modeOf = (path: string) => statSync(path).mode & 0o777;

// Each test starts services on disk and hashes passwords: slow on a busy machine, not a speed check.
describe("a service with a data folder", { timeout: 60_000 }, () => {
  it("keeps the folder and the database with its journal to the owner", async () => {
    const dataDir = join(mkdtempSync(join(tmpdir(), "zelk-data-")), "service");
    const service = await startTestService({ dataDir });
    try {
      await authClient(service).register();
      const files = readdirSync(dataDir).filter((name) => name.startsWith("zelk.sqlite"));
      expect(files).toEqual(expect.arrayContaining(["zelk.sqlite", "zelk.sqlite-wal", "zelk.sqlite-shm"]));
      expect([
        ["folder", modeOf(dataDir)],
        ...files.map((name) => [name, modeOf(join(dataDir, name))]),
      ]).toEqual([["folder", 0o700], ...files.map((name) => [name, 0o600])]);
    } finally {
      await service.close();
    }
  });

  it("keeps the limits that protect accounts across a restart", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "zelk-data-"));
    const email = `${uniqueName("limit")}@example.test`;
    const username = uniqueName("guarded");
    const before = await startTestService({ dataDir });
    const first = authClient(before);
    await first.call("POST", "/v1/auth/email/send", { email });
    const account = await first.register(username);
    for (let i = 0; i < 10; i++)
      await first.call("POST", "/v1/auth/login", { username, password: "wrong horse", ...deviceFields() });
    await before.close();

    const after = await startTestService({ dataDir });
    try {
      const api = authClient(after);
      const code = await api.call("POST", "/v1/auth/email/send", { email });
      const login = await api.call("POST", "/v1/auth/login", {
        username,
        password: account.password,
        ...deviceFields(),
      });
      expect([code.status, login.status]).toEqual([429, 429]);
    } finally {
      await after.close();
    }
  });
});
