#pragma once

// Qt Quick 6.4 reports every item as enabled to assistive technology and runs an accessible
// action (press, toggle, ...) on a disabled control as on an enabled one. Installed once the
// first window exists, this makes every item of the app report its disabled state and
// ignore every accessible action while disabled, whatever control it is.
void installDisabledAwareAccessibility();
