// The composer's state machines without its markup: the collapse handle's tap, swipe and click, the
// count's raise guard and the compression field's text following the store.
import { act, renderHook } from "@testing-library/react";
import type { TouchEvent } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { defaultParams } from "../../lib/records";
import { initialAppState, useAppStore } from "../../store/appStore";
import { TOUCH_CLICK_WINDOW_MS, useCollapseHandle } from "./useCollapseHandle";
import { useCompressionField } from "./useCompressionField";
import { refusesRaise } from "./useCountField";

beforeEach(() => useAppStore.setState(initialAppState()));

function touchAt(clientY: number | null): TouchEvent {
  let prevented = false;
  return {
    touches: clientY === null ? [] : [{ clientY }],
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  } as unknown as TouchEvent;
}

describe("collapse handle", () => {
  function handle() {
    const clock = { now: 1000 };
    const hook = renderHook(() => useCollapseHandle(() => clock.now));
    const gesture = (...ys: number[]) =>
      act(() => {
        const { onTouchStart, onTouchMove, onTouchEnd } = hook.result.current.handlers;
        onTouchStart(touchAt(ys[0]));
        for (const y of ys.slice(1)) onTouchMove(touchAt(y));
        onTouchEnd(touchAt(null));
      });
    return { clock, hook, gesture, collapsed: () => hook.result.current.collapsed };
  }

  it.each([
    ["a tap toggles", [100], true],
    ["a small wobble is still a tap", [100, 108], true],
    ["a swipe down collapses", [100, 135], true],
    ["a swipe up from expanded stays expanded", [100, 65], false],
    ["a move that is no swipe changes nothing", [100, 120], false],
  ])("%s", (_name, ys, expected) => {
    const { gesture, collapsed } = handle();
    gesture(...ys);
    expect(collapsed()).toBe(expected);
  });

  it("ignores the click a tap brings, and takes a later click", () => {
    const { clock, hook, gesture, collapsed } = handle();
    gesture(100);
    expect(collapsed()).toBe(true);
    clock.now += TOUCH_CLICK_WINDOW_MS - 1;
    act(() => hook.result.current.handlers.onClick());
    expect(collapsed()).toBe(true);
    clock.now += 1;
    act(() => hook.result.current.handlers.onClick());
    expect(collapsed()).toBe(false);
  });

  it("cancels the tap's own default so no second toggle follows", () => {
    const { hook } = handle();
    const end = touchAt(null);
    act(() => {
      hook.result.current.handlers.onTouchStart(touchAt(10));
      hook.result.current.handlers.onTouchEnd(end);
    });
    expect(end.defaultPrevented).toBe(true);
  });
});

describe("count raise guard", () => {
  it.each([
    ["4", true, 1, 5, false],
    ["5", true, 1, 5, true],
    ["9", true, 1, 5, true],
    ["5", false, 1, 5, false],
    ["", true, 5, 5, true],
    ["", true, 4, 5, false],
  ])("text %j focused %s stored %i limit %i refuses: %s", (text, focused, n, limit, refused) => {
    expect(refusesRaise(text, focused, n, limit)).toBe(refused);
  });
});

describe("compression field", () => {
  it("follows the stored value, keeps typed text until then, and commits on blur", () => {
    useAppStore.setState({ params: { ...defaultParams(), output_format: "jpeg", output_compression: 80 } });
    const { result } = renderHook(() => useCompressionField());
    expect(result.current.text).toBe("80");
    act(() => result.current.setText("4"));
    expect(result.current.text).toBe("4");
    act(() => useAppStore.getState().setParams({ output_compression: null }));
    expect(result.current.text).toBe("");
    act(() => result.current.setText("55"));
    act(() => result.current.commit());
    expect(useAppStore.getState().params.output_compression).toBe(55);
    expect(result.current.text).toBe("55");
  });
});
