// Applies the component's stored settings (a resource of the program, one "Name = Value" line
// per property) in published order, through the component's setters.
#pragma once

#include <functional>
#include <string>

class TSevenZip;

// Assigns a named handler to an event; false when the window has no such handler.
using TEventBinder =
    std::function<bool(TSevenZip& zip, const std::string& event, const std::string& handler)>;

// Throws std::runtime_error naming the property when a stored value cannot be applied.
void ApplyStoredSettings(TSevenZip& zip, const std::string& text, const TEventBinder& bindEvent);

// The window component's stored settings, as the program carries them.
std::string StoredSettingsText();
