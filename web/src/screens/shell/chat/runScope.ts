/**
 * A scope that `reset` advances: work captured under an older scope finds it stale and stops. It also runs
 * keyed single-flight tasks: a second `run` of a key already running in the same scope gets the running
 * task's promise.
 */
export class RunScope {
  private value = 0;
  private readonly running = new Map<string, Promise<unknown>>();

  get current(): number {
    return this.value;
  }

  isCurrent(scope: number): boolean {
    return scope === this.value;
  }

  run<T>(scope: number, key: string, task: () => Promise<T>): Promise<T> {
    const entry = `${scope}\u0000${key}`;
    const running = this.running.get(entry);
    if (running) return running as Promise<T>;
    const started = Promise.resolve().then(task);
    const forget = () => {
      if (this.running.get(entry) === started) this.running.delete(entry);
    };
    this.running.set(entry, started);
    started.then(forget, forget);
    return started;
  }

  reset(): void {
    this.value += 1;
    this.running.clear();
  }
}
