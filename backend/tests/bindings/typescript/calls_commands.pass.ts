// How the front end calls commands: every reply is narrowed on its status before its
// data or its error is used, and channels carry their message types.
import { Channel } from "@desktop-shell/core";
import { commands, type AudioFrame, type GamepadStream, type Settings } from "./bindings";

export async function describeSettings(): Promise<string> {
  const reply = await commands.getSettings();
  if (reply.status === "ok") {
    const settings: Settings = reply.data;
    return settings.theme === "dark" ? "dark" : `light, FFT ${settings.fftSize}`;
  }
  // The shell's own failures are strings, a command's failure an AppError.
  return typeof reply.error === "string" ? reply.error : `${reply.error.code}: ${reply.error.message}`;
}

export async function score(): Promise<number | null> {
  const reply = await commands.gpuComputeScore(60, 2073600, "shaderAlu", false);
  return reply.status === "ok" ? reply.data : null;
}

export async function listen(): Promise<number> {
  const frames = new Channel<AudioFrame>((frame) => console.log(frame.peakDb[0], frame.dominantHz));
  const started = await commands.startCapture("", "shared", 4096, frames);
  if (started.status === "error") return 0;
  const pads = new Channel<GamepadStream>((message) => {
    switch (message.type) {
      case "devices":
        console.log(message.devices.map((pad) => pad.name));
        break;
      case "frame":
        console.log(message.frame.gamepad?.leftX, message.frame.joystick.axes);
        break;
      case "events":
        console.log(message.events.map((event) => event.kind));
        break;
    }
  });
  await commands.gamepadInit(pads);
  return started.data.sampleRate;
}
