// The record states, as the engine's GetState answers them; every comparison with a state uses these.
//
//   kStateInActive  no file open
//   kStateBrowse    a current record (or none in an empty view)
//   kStateInsert    a new record in the edit buffer
//   kStateEdit      the current record in the edit buffer
//   kStateCancel    answered only inside the state callback of a Cancel (the grids react to it)
//
// Each test reads the state anew: a refresh or event between two tests may change it.
#pragma once

namespace velmo {

inline constexpr char kStateInActive[] = "InActive";
inline constexpr char kStateBrowse[] = "Browse";
inline constexpr char kStateInsert[] = "Insert";
inline constexpr char kStateEdit[] = "Edit";
inline constexpr char kStateCancel[] = "Cancel";

} // namespace velmo
