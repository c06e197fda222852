// Arguments of the wrong type do not compile.
import { commands } from "./bindings";

export async function misuse(): Promise<void> {
  await commands.runNoiseFloor("30"); // error: TS2345
  await commands.gpuComputeScore(60, 2073600, "ultra", false); // error: TS2345
}
