import { currentSlot } from "../slots/slotNamespace";
import { slotDatabaseName } from "../slots/slotNaming";

/** How the pages of one account slot keep their encrypted stores from undoing each other's writes. */
export interface TabCoordination {
  /** Runs a snapshot write while no other page of the slot writes one. */
  exclusive<T>(work: () => Promise<T>): Promise<T>;
  /** Tells the other pages of the slot that a snapshot with this stamp was written. */
  announce(stamp: string): void;
  /** Hears the stamps the other pages announce (never this page's own). */
  listen(onStamp: (stamp: string) => void): void;
}

/** Named locks and a broadcast channel of the browser, both named after the slot's own database. */
export function browserTabCoordination(): TabCoordination {
  const name = () => `${slotDatabaseName(currentSlot, "zelk-vault")}.snapshot`;
  let channel: BroadcastChannel | undefined;
  const opened = () => {
    if (!channel && typeof BroadcastChannel === "function") channel = new BroadcastChannel(name());
    return channel;
  };
  return {
    exclusive: (work) => {
      const locks = globalThis.navigator?.locks;
      return locks ? locks.request(name(), work) : work();
    },
    announce: (stamp) => opened()?.postMessage(stamp),
    listen: (onStamp) =>
      opened()?.addEventListener("message", (event: MessageEvent) => {
        if (typeof event.data === "string") onStamp(event.data);
      }),
  };
}

/** The same for page lives of one simulated device in tests and benchmarks. */
export function memoryTabCoordination(): () => TabCoordination {
  let queue: Promise<unknown> = Promise.resolve();
  const listeners = new Set<{ page: object; onStamp: (stamp: string) => void }>();
  return () => {
    const page = {};
    return {
      exclusive: <T>(work: () => Promise<T>) => {
        const run = queue.then(work, work);
        queue = run.catch(() => undefined);
        return run;
      },
      announce: (stamp) => {
        for (const listener of listeners) {
          if (listener.page !== page) queueMicrotask(() => listener.onStamp(stamp));
        }
      },
      listen: (onStamp) => void listeners.add({ page, onStamp }),
    };
  };
}
