// Named timers for the chat's typing indicators: setting a timer under an id
// replaces the one running there, so a new typing notice restarts it.

type Handle = ReturnType<typeof setTimeout>;

export function createTimerRegistry() {
  const timers = new Map<string, { handle: Handle; repeating: boolean }>();
  let counter = 0;

  function clear(id: string): void {
    const timer = timers.get(id);
    if (!timer) return;
    if (timer.repeating) clearInterval(timer.handle);
    else clearTimeout(timer.handle);
    timers.delete(id);
  }

  function start(fn: () => void, ms: number, id: string | undefined, repeating: boolean): string {
    const key = id ?? `timer-${++counter}-${Date.now()}`;
    clear(key);
    const handle = repeating
      ? setInterval(fn, ms)
      : setTimeout(() => {
          timers.delete(key);
          fn();
        }, ms);
    timers.set(key, { handle, repeating });
    return key;
  }

  return {
    setTimeout: (fn: () => void, ms: number, id?: string) => start(fn, ms, id, false),
    setInterval: (fn: () => void, ms: number, id?: string) => start(fn, ms, id, true),
    clear,
    clearAll(): void {
      for (const id of Array.from(timers.keys())) clear(id);
    },
    has: (id: string) => timers.has(id),
    count: () => timers.size,
  };
}

export function createComposingManager(defaultMs = 10000) {
  const timers = createTimerRegistry();
  const key = (contact: string) => "composing:" + contact;
  return {
    setComposing(contact: string, onExpire: () => void, ms = defaultMs): void {
      timers.setTimeout(onExpire, ms, key(contact));
    },
    clearComposing(contact: string): void {
      timers.clear(key(contact));
    },
    isComposing: (contact: string) => timers.has(key(contact)),
    clearAll: () => timers.clearAll(),
  };
}
