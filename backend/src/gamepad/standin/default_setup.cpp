// The gamepad section of the embedded default machine.

#include "gamepad/standin/setup.h"

namespace morlinex::gamepad::standin {

// Returns the JSON text of the default gamepad section. It is an object whose controllers array
// holds three entries, each an info record in the camelCase key style of the bindings plus
// pollingHz and jitterMs. Absent optional values are written as JSON null, as are the second
// entry's playerIndex, vendorId, battery percent and mapping.
std::string_view default_gamepad_section() {
  // Being static constexpr, the text lives in static storage, so the returned view stays valid for
  // the whole program and every call yields the same one. The json delimiter of the raw literal
  // lets the quotes inside stand unescaped. By the same 1000 / interval relation as median_hz, a
  // pollingHz of 250 corresponds to a 4 ms interval and 125 to 8 ms. Descriptor indexes need not
  // be contiguous: the first entry's touchpad button sits at index 20. The second entry, with
  // isGamepad false, lists no button or axis descriptors, only the raw counts.
  static constexpr std::string_view section = R"json({
  "controllers": [
    {
      "info": {
        "id": 1,
        "playerIndex": 0,
        "name": "Simulated Pad T5",
        "isGamepad": true,
        "padType": "ps5",
        "padTypeLabel": "PS5-type pad",
        "family": "playStation",
        "vendorId": "0x1209",
        "productId": "0x5A01",
        "productVersion": "0x0100",
        "serial": "SIM-T5-0001",
        "guid": "0300a15e091200005a01000000010000",
        "firmware": "0x0203",
        "connection": "wired",
        "battery": {
          "state": "charging",
          "percent": 80,
          "source": "sdl"
        },
        "capabilities": {
          "rumble": true,
          "triggerRumble": false,
          "led": true,
          "playerLeds": true,
          "gyro": true,
          "accelerometer": true,
          "touchpad": true
        },
        "mapping": "0300a15e091200005a01000000010000,Simulated Pad T5,a:b0,b:b1,x:b2,y:b3,back:b8,guide:b10,start:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,touchpad:b13,",
        "buttons": [
          {
            "index": 0,
            "id": "south",
            "label": "South"
          },
          {
            "index": 1,
            "id": "east",
            "label": "East"
          },
          {
            "index": 2,
            "id": "west",
            "label": "West"
          },
          {
            "index": 3,
            "id": "north",
            "label": "North"
          },
          {
            "index": 4,
            "id": "back",
            "label": "Back"
          },
          {
            "index": 5,
            "id": "guide",
            "label": "Guide"
          },
          {
            "index": 6,
            "id": "start",
            "label": "Start"
          },
          {
            "index": 7,
            "id": "leftStick",
            "label": "Left Stick"
          },
          {
            "index": 8,
            "id": "rightStick",
            "label": "Right Stick"
          },
          {
            "index": 9,
            "id": "leftShoulder",
            "label": "Left Shoulder"
          },
          {
            "index": 10,
            "id": "rightShoulder",
            "label": "Right Shoulder"
          },
          {
            "index": 11,
            "id": "dpadUp",
            "label": "D-pad Up"
          },
          {
            "index": 12,
            "id": "dpadDown",
            "label": "D-pad Down"
          },
          {
            "index": 13,
            "id": "dpadLeft",
            "label": "D-pad Left"
          },
          {
            "index": 14,
            "id": "dpadRight",
            "label": "D-pad Right"
          },
          {
            "index": 20,
            "id": "touchpad",
            "label": "Touchpad"
          }
        ],
        "axes": [
          {
            "index": 0,
            "id": "leftX",
            "label": "Left Stick X"
          },
          {
            "index": 1,
            "id": "leftY",
            "label": "Left Stick Y"
          },
          {
            "index": 2,
            "id": "rightX",
            "label": "Right Stick X"
          },
          {
            "index": 3,
            "id": "rightY",
            "label": "Right Stick Y"
          },
          {
            "index": 4,
            "id": "leftTrigger",
            "label": "Left Trigger"
          },
          {
            "index": 5,
            "id": "rightTrigger",
            "label": "Right Trigger"
          }
        ],
        "numAxes": 6,
        "numButtons": 14,
        "numHats": 1,
        "touchpadCount": 1,
        "touchpadFingers": 2
      },
      "pollingHz": 250,
      "jitterMs": 0.15
    },
    {
      "info": {
        "id": 2,
        "playerIndex": null,
        "name": "Simulated Arcade Stick",
        "isGamepad": false,
        "padType": "unknown",
        "padTypeLabel": "Unknown",
        "family": "generic",
        "vendorId": null,
        "productId": null,
        "productVersion": null,
        "serial": null,
        "guid": "0300b27f091200005a02000000010000",
        "firmware": null,
        "connection": "unknown",
        "battery": {
          "state": "unknown",
          "percent": null,
          "source": "none"
        },
        "capabilities": {
          "rumble": false,
          "triggerRumble": false,
          "led": false,
          "playerLeds": false,
          "gyro": false,
          "accelerometer": false,
          "touchpad": false
        },
        "mapping": null,
        "buttons": [],
        "axes": [],
        "numAxes": 3,
        "numButtons": 8,
        "numHats": 1,
        "touchpadCount": 0,
        "touchpadFingers": 0
      },
      "pollingHz": 125,
      "jitterMs": 0.5
    },
    {
      "info": {
        "id": 3,
        "playerIndex": 1,
        "name": "Simulated Pad W1",
        "isGamepad": true,
        "padType": "xboxOne",
        "padTypeLabel": "Xbox One-type pad",
        "family": "xbox",
        "vendorId": "0x1209",
        "productId": "0x5A03",
        "productVersion": "0x0100",
        "serial": null,
        "guid": "0500c39e091200005a03000000010000",
        "firmware": null,
        "connection": "wireless",
        "battery": {
          "state": "onBattery",
          "percent": null,
          "source": "xInput"
        },
        "capabilities": {
          "rumble": true,
          "triggerRumble": true,
          "led": false,
          "playerLeds": false,
          "gyro": false,
          "accelerometer": false,
          "touchpad": false
        },
        "mapping": "0500c39e091200005a03000000010000,Simulated Pad W1,a:b0,b:b1,x:b2,y:b3,back:b6,guide:b10,start:b7,leftstick:b8,rightstick:b9,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:a2,righttrigger:a5,",
        "buttons": [
          {
            "index": 0,
            "id": "south",
            "label": "South"
          },
          {
            "index": 1,
            "id": "east",
            "label": "East"
          },
          {
            "index": 2,
            "id": "west",
            "label": "West"
          },
          {
            "index": 3,
            "id": "north",
            "label": "North"
          },
          {
            "index": 4,
            "id": "back",
            "label": "Back"
          },
          {
            "index": 5,
            "id": "guide",
            "label": "Guide"
          },
          {
            "index": 6,
            "id": "start",
            "label": "Start"
          },
          {
            "index": 7,
            "id": "leftStick",
            "label": "Left Stick"
          },
          {
            "index": 8,
            "id": "rightStick",
            "label": "Right Stick"
          },
          {
            "index": 9,
            "id": "leftShoulder",
            "label": "Left Shoulder"
          },
          {
            "index": 10,
            "id": "rightShoulder",
            "label": "Right Shoulder"
          },
          {
            "index": 11,
            "id": "dpadUp",
            "label": "D-pad Up"
          },
          {
            "index": 12,
            "id": "dpadDown",
            "label": "D-pad Down"
          },
          {
            "index": 13,
            "id": "dpadLeft",
            "label": "D-pad Left"
          },
          {
            "index": 14,
            "id": "dpadRight",
            "label": "D-pad Right"
          }
        ],
        "axes": [
          {
            "index": 0,
            "id": "leftX",
            "label": "Left Stick X"
          },
          {
            "index": 1,
            "id": "leftY",
            "label": "Left Stick Y"
          },
          {
            "index": 2,
            "id": "rightX",
            "label": "Right Stick X"
          },
          {
            "index": 3,
            "id": "rightY",
            "label": "Right Stick Y"
          },
          {
            "index": 4,
            "id": "leftTrigger",
            "label": "Left Trigger"
          },
          {
            "index": 5,
            "id": "rightTrigger",
            "label": "Right Trigger"
          }
        ],
        "numAxes": 6,
        "numButtons": 11,
        "numHats": 1,
        "touchpadCount": 0,
        "touchpadFingers": 0
      },
      "pollingHz": 125,
      "jitterMs": 1.0
    }
  ]
})json";
  // A view is returned, not a copy; the static text behind it never moves or changes.
  return section;
}

}  // namespace morlinex::gamepad::standin
