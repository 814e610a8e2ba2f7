import type { ComponentType } from "preact";
import { useEffect, useState } from "preact/hooks";
import { ScreenFallback } from "./ScreenFallback";

type Loaded<P> = { component: ComponentType<P> } | { error: unknown };

/**
 * A screen whose module loads on its first render (once per page life); the fallback stands in meanwhile.
 * A failed load is thrown during render, to the UI library's default error handling.
 */
export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: Loaded<P> | undefined;
  let pending: Promise<void> | undefined;
  const start = () => {
    pending ??= load().then(
      (component) => {
        loaded = { component };
      },
      (error: unknown) => {
        loaded = { error };
      },
    );
    return pending;
  };

  return function LazyScreen(props: P) {
    const [, setVersion] = useState(0);
    useEffect(() => {
      let live = true;
      if (!loaded) void start().then(() => live && setVersion((n) => n + 1));
      return () => {
        live = false;
      };
    }, []);
    if (!loaded) return <ScreenFallback />;
    if ("error" in loaded) throw loaded.error;
    const Screen = loaded.component;
    return <Screen {...props} />;
  };
}
