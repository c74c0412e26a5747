#!/usr/bin/env python3
"""Drives the running hub through AT-SPI only, as a screen reader would.

Needs QUENLARI_LOGIN and QUENLARI_PASSWORD (an account entitled to the whole suite) and a D-Bus
session with the accessibility bus running. Prints one line per step; exits 1 on the first
failure, naming what was expected.
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "Quenlari"
INSTALLED = "Программа установлена. Нажмите «Открыть»."
TAB_KEYSYM = 0xFF09


class Failure(Exception):
    pass


def pump(seconds=0.05):
    """Lets events from the accessibility bus reach the listeners."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for_quietly(probe, seconds):
    """True once probe() holds, False when it has not within the seconds."""
    try:
        wait_for("", probe, seconds)
        return True
    except Failure:
        return False


def wait_for(what, probe, seconds=30):
    end = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except Exception:  # an object vanished while being looked at: look again
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        pump(0.1)


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP_NAME:
            return app
    return None


def find(root, name, role):
    return pyatspi.findDescendant(root, lambda o: o is not None and o.name == name and o.getRole() == role)


def states(node):
    return node.getState()


def showing(node):
    return node if states(node).contains(pyatspi.STATE_SHOWING) else None


def text_of(node):
    text = node.queryText()
    return text.getText(0, -1)


def press(node):
    action = node.queryAction()
    if action.nActions < 1:
        raise Failure(node.name + " has no action")
    action.doAction(0)


def step(text):
    print("-", text, flush=True)


# Program icons are decoration (the banner's, or beside the program's name): a screen reader's hit
# test must find the control under them, not the icon.
def expect_no_image(window):
    image = pyatspi.findDescendant(window, lambda o: o is not None and o.getRole() == pyatspi.ROLE_IMAGE)
    if image is not None:
        raise Failure("a decorative image is exposed: %r" % image.name)


def expect_level(heading, level):
    attributes = dict(a.split(":", 1) for a in heading.getAttributes())
    if attributes.get("level") != level:
        raise Failure("the heading %r has the level %r, not %s" % (heading.name, attributes.get("level"), level))


def main():
    login = os.environ["QUENLARI_LOGIN"]
    password = os.environ["QUENLARI_PASSWORD"]

    announcements = []
    focus_names = []

    def on_announcement(event):
        announcements.append((event.any_data, event.source))

    def on_focus(event):
        if event.detail1 == 1 and event.source is not None:
            focus_names.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_announcement, "object:announcement")
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")

    step("the application on the accessibility bus")
    app = wait_for("an application named " + APP_NAME, find_app)
    window = app[0]
    if window.getRole() != pyatspi.ROLE_FRAME or window.name != APP_NAME:
        raise Failure("the application's first child is not its window: %s %r" % (window.getRoleName(), window.name))
    wait_for("the window active (it has the keyboard focus)", lambda: states(window).contains(pyatspi.STATE_ACTIVE))

    step("the sign-in form: roles and names")
    login_field = wait_for("the field «Логин»", lambda: find(window, "Логин", pyatspi.ROLE_ENTRY))
    password_field = find(window, "Пароль", pyatspi.ROLE_PASSWORD_TEXT)
    sign_in = find(window, "Войти", pyatspi.ROLE_PUSH_BUTTON)
    if password_field is None or sign_in is None:
        raise Failure("the form lacks the password field or the button «Войти»")
    heading = pyatspi.findDescendant(window, lambda o: o is not None and o.getRole() == pyatspi.ROLE_HEADING)
    if heading is None:
        raise Failure("the sign-in screen has no heading")
    expect_level(heading, "1")
    expect_no_image(window)
    for node in (login_field, password_field, sign_in):
        wanted = [pyatspi.STATE_FOCUSABLE, pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE, pyatspi.STATE_SHOWING]
        missing = [pyatspi.stateToString(s) for s in wanted if not states(node).contains(s)]
        if missing:
            raise Failure("%s lacks the states %s" % (node.name, missing))
    extents = sign_in.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        raise Failure("«Войти» has no extents")

    step("fill «Логин» and «Пароль» through editable text")
    login_field.queryEditableText().setTextContents(login)
    wait_for("«Логин» to hold the login", lambda: text_of(login_field) == login)
    password_field.queryEditableText().setTextContents(password)
    wait_for("the focus in «Пароль»", lambda: states(password_field).contains(pyatspi.STATE_FOCUSED))
    # The text arrives with a later frame than the focus, on a busy machine not always the same one.
    masked = "●" * len(password)
    if not wait_for_quietly(lambda: text_of(password_field) == masked, 5):
        raise Failure("the password field does not show one ● per character: %r" % text_of(password_field))
    # (The form may open with the focus in «Логин» already: only the move to «Пароль» is an event.)
    wait_for("a focus event for «Пароль» (heard: %r)" % focus_names, lambda: "Пароль" in focus_names, 5)

    step("Tab moves the focus on, and the focus event names the next control")
    focus_names.clear()
    pyatspi.Registry.generateKeyboardEvent(TAB_KEYSYM, None, pyatspi.KEY_SYM)
    wait_for("a focus event after Tab (heard: %r)" % focus_names,
             lambda: any(name not in ("Пароль", "") for name in focus_names), 10)
    if states(password_field).contains(pyatspi.STATE_FOCUSED):
        raise Failure("«Пароль» keeps the focus after Tab")

    step("press «Войти»; the workspace")
    press(sign_in)
    install = wait_for("the button «Установить — Quenlari PDF»",
                       lambda: find(window, "Установить — Quenlari PDF", pyatspi.ROLE_PUSH_BUTTON), 60)
    if not states(sign_in).contains(pyatspi.STATE_DEFUNCT):
        raise Failure("«Войти» is still alive on the workspace")
    expect_no_image(window)
    # The screen's title is the top heading; a list's heading sits below it.
    for name, level in (("Библиотека", "1"), ("Мои программы", "2")):
        found = find(window, name, pyatspi.ROLE_HEADING)
        if found is None:
            raise Failure("no heading «%s»" % name)
        expect_level(found, level)

    step("press «Установить — Quenlari PDF»; the notice is announced")
    announcements.clear()
    press(install)

    def installed_notice():
        for text, source in announcements:
            if text == INSTALLED:
                return source
        return None

    notice = wait_for("the announcement «%s» (heard: %r)" % (INSTALLED, [a for a, _ in announcements]),
                      installed_notice, 120)
    attributes = dict(a.split(":", 1) for a in notice.getAttributes())
    if attributes.get("live") != "polite" or notice.getRole() != pyatspi.ROLE_NOTIFICATION:
        raise Failure("the notice is not a polite notification: %s %r" % (notice.getRoleName(), attributes))

    step("the filter chips: radio buttons, one checked, another checked after its action")
    everything = wait_for("the chip «Все»", lambda: find(window, "Все", pyatspi.ROLE_RADIO_BUTTON))
    installed = find(window, "Установленные", pyatspi.ROLE_RADIO_BUTTON)
    if installed is None:
        raise Failure("no chip «Установленные»")
    if not states(everything).contains(pyatspi.STATE_CHECKED) or states(installed).contains(pyatspi.STATE_CHECKED):
        raise Failure("«Все» is not the checked chip")
    press(installed)
    wait_for("«Установленные» checked", lambda: states(installed).contains(pyatspi.STATE_CHECKED))
    wait_for("«Все» no longer checked", lambda: not states(everything).contains(pyatspi.STATE_CHECKED))

    step("the own-set page, a page tab of the sections: a set card checked after its action")
    own_set = find(window, "Свой набор", pyatspi.ROLE_PAGE_TAB)
    if own_set is None:
        raise Failure("no sidebar item «Свой набор»")
    if own_set.parent.getRole() != pyatspi.ROLE_PAGE_TAB_LIST or own_set.parent.childCount != 4:
        raise Failure("«Свой набор» is not one of four tabs in a page-tab list")
    press(own_set)
    wait_for("«Свой набор» selected", lambda: states(own_set).contains(pyatspi.STATE_SELECTED))
    card = wait_for("the set card «Видео»", lambda: find(window, "Видео", pyatspi.ROLE_TOGGLE_BUTTON))
    if not states(card).contains(pyatspi.STATE_CHECKABLE) or states(card).contains(pyatspi.STATE_CHECKED):
        raise Failure("the card «Видео» is not an unchecked checkable card")
    action = card.queryAction()
    if action.getName(0) != "toggle":
        raise Failure("the card's action is %r, not toggle" % action.getName(0))
    action.doAction(0)
    wait_for("«Видео» checked", lambda: states(card).contains(pyatspi.STATE_CHECKED))
    step("done")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAIL:", failure, flush=True)
        sys.exit(1)
