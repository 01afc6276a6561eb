#pragma once

// Pieces the controller's source files share (training, editing, solve mode).

#include "korvane/store/data_module.h"

namespace korvane {

// Disables the sequence query's controls for a scope: a walk over many rows repaints
// the grid once at the end instead of following every row.
class TControlsHold {
public:
  explicit TControlsHold(TDataModule1& store) : FStore(store) { FStore.KuraQuery2.DisableControls(); }
  ~TControlsHold() { FStore.KuraQuery2.EnableControls(); }
  TControlsHold(const TControlsHold&) = delete;
  TControlsHold& operator=(const TControlsHold&) = delete;

private:
  TDataModule1& FStore;
};

}  // namespace korvane
