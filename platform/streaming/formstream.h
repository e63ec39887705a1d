// Form descriptions: a form and its components stored as JSON, read into a live form and written back.
//
// Layout of a description (keys in this order; "properties" and "components" may be left out):
//
//     { "class": "TForm1", "name": "Form1",
//       "properties": { "Left": 120, "Caption": "Form1", "Color": "clBtnFace", "Font": { "Height": -11 } },
//       "components": [
//         { "class": "TVelmoDataSet", "name": "VelmoDataSet1",
//           "properties": { "Active": true, "AccessFile": "C:\\data\\file.XDB" } },
//         { "class": "TPanel", "name": "Panel1", "properties": { ... },
//           "components": [ ...components whose parent is Panel1... ] } ] }
//
// Property values by kind (classinfo.h): Boolean true/false; Integer a whole number in 32 bits; Double
// a number; String and WideString a JSON string (String values are converted from UTF-8 to the ANSI
// code page); Color a colour name ("clSilver") or a number; Enum a value name; Set an array of value
// names; Binary a base64 string; Strings an array of strings; Collection an array of items, each an
// object of the item's properties; Object an object of the sub-object's properties; Component the
// name of another component of the form, or null; Event the name of a handler method of the form's
// class, or null; Variant null, true or false, a number (a whole one in 32 bits reads as an Integer) or a
// string (read as a WideString); an Empty variant is left out.
//
// Reading (`ReadForm`) follows the loading order that components rely on:
//  1. The root (the form) is marked as loading and its own properties are set in stored order.
//  2. Components are created in stored order (depth first), each owned by the root, so that the
//     components created before it hear its insert notice. Each is marked as loading, gets its name and
//     its parent (`SetParentComponent`: the root, or the component it is nested in), then its
//     properties in stored order.
//  3. Component references and event handlers are not set while reading: they are collected and set
//     after every component exists, in creation order (the root's first).
//  4. Every component's `Loaded` runs, root first, then the others in creation order.
// A wrong description (bad JSON, an unknown class, property, enumeration or colour name, reference or
// handler, a value of the wrong type, a setter that raises) gives one EStreamError naming the place,
// as in "Form1.VelmoDBGrid1.Columns[2].EditStyle: unknown value 'CES_Foo' of TColumnEditStyle". The
// components created by the failed read are freed again and the root's loading mark is cleared.
//
// Writing (`WriteForm`) stores the root's published properties and its owned components in the same
// layout, properties in published order. A value equal to its declared default, an empty string list or
// collection, an Object whose properties are all left out, an unassigned reference or an event without a
// method name is left out. A component whose parent is another component of the form is nested under
// it. Reading what `WriteForm` wrote into a new form of the same class gives an equal form.
#pragma once

#include <string>

#include "platform/core/component.h"

namespace velmo {

// Reads `description` into `root`, whose class must be the description's "class".
void ReadForm(TComponent& root, const std::string& description);

// `description` with the property `property` of the component named `component` (the root's own when
// it is the root's name) stored as the string `utf8Value`: replaced where the description stores the
// property, added after its other properties where not. For a program that takes a stored value from its
// command line before the form is read, so that the stored value is never used. EStreamError when the
// description is not JSON or has no component of that name.
std::string WithStoredString(const std::string& description, const std::string& component,
                             const std::string& property, const std::string& utf8Value);

// The description of `root` and its components, as indented JSON text.
std::string WriteForm(const TComponent& root);

} // namespace velmo
