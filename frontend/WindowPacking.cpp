/*
 * Assembles what both windows need to pack: the component, the progress display that drives the
 * view, and the job over all three, then applies the stored settings to the component.
 */
#include "WindowPacking.h"

#include "StoredSettings.h"

// Members are built in the order they are declared, so SevenZip1 and Display exist when Job
// receives them.
TWindowPacking::TWindowPacking(IPackingView& view)
    : SevenZip1(std::make_unique<TSevenZip>(nullptr)), Display(view), Job(view, *SevenZip1, Display) {
  // Runs once all members exist; each stored event binding is routed to Display.Bind, and a
  // failure throws out of the constructor.
  ApplyStoredSettings(*SevenZip1, StoredSettingsText(),
                      [this](TSevenZip& zip, const std::string& event, const std::string& handler) {
                        return Display.Bind(zip, event, handler);
                      });
}
