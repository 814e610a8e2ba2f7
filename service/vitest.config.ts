import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "test/**/*.test.ts"],
    // Each test starts a service and hashes passwords; on two busy cores that can pass 5 s without any fault.
    testTimeout: 30_000,
  },
});
