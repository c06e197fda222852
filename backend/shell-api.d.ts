// The script interface of the web-view shell, as far as the generated bindings use it,
// so that src/bindings.ts type-checks on its own:
//   tsc --noEmit --strict --target es2020 --module esnext --moduleResolution node \
//       src/bindings.ts backend/shell-api.d.ts
declare module "@desktop-shell/core" {
  /** Calls a back-end command by name; rejects with the command's error value. */
  export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;

  /**
   * A streaming channel: pass it as a command argument and the back end's messages
   * arrive at `onmessage` in the order they were sent. It travels to the back end as
   * its name, "__CHANNEL__:<id>".
   */
  export class Channel<T = unknown> {
    constructor(onmessage?: (message: T) => void);
    readonly id: number;
    onmessage: (message: T) => void;
    toJSON(): string;
  }
}
