import { render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useFailureAlerts } from "./failureAlerts";
import type { Issue } from "./issues";

const shown: { title: string; body: string; tag: string }[] = [];
let broken = false;
class FakeNotification {
  static permission = "granted";
  onclick: (() => void) | null = null;
  constructor(title: string, options: { body: string; tag: string }) {
    if (broken) throw new TypeError("Illegal constructor");
    shown.push({ title, body: options.body, tag: options.tag });
  }
  close() {}
}

const failing = (id: string): Issue => ({
  id,
  level: "fail",
  source: "health",
  code: "PG_DOWN",
  detail: "",
  count: 1,
  lastSeen: "",
});

function Watcher(props: { issues: Issue[]; watching: boolean; onBroken?: () => void }) {
  useFailureAlerts(
    props.issues,
    props.watching,
    true,
    { title: "Failures", body: (count) => `${count} new` },
    props.onBroken ?? (() => {}),
  );
  return null;
}

afterEach(() => {
  shown.length = 0;
  broken = false;
  vi.unstubAllGlobals();
});

describe("failure alerts", () => {
  it("notify once per newly failing issue and start afresh after a pause", () => {
    vi.stubGlobal("Notification", FakeNotification);
    const view = render(<Watcher issues={[failing("a")]} watching={true} />);
    view.rerender(<Watcher issues={[failing("a")]} watching={true} />);
    expect(shown).toEqual([{ title: "Failures", body: "1 new", tag: "zelk-admin-failures" }]);
    view.rerender(<Watcher issues={[failing("a"), failing("b"), failing("c")]} watching={true} />);
    expect(shown.map((note) => note.body)).toEqual(["1 new", "2 new"]);
    // Leaving the health tab forgets what was failing.
    view.rerender(<Watcher issues={[failing("a"), failing("b"), failing("c")]} watching={false} />);
    view.rerender(<Watcher issues={[failing("a"), failing("b"), failing("c")]} watching={true} />);
    expect(shown.map((note) => note.body)).toEqual(["1 new", "2 new", "3 new"]);
  });

  it("give up when a notification cannot be made", () => {
    vi.stubGlobal("Notification", FakeNotification);
    broken = true;
    const onBroken = vi.fn();
    render(<Watcher issues={[failing("a")]} watching={true} onBroken={onBroken} />);
    expect(onBroken).toHaveBeenCalledOnce();
  });
});
