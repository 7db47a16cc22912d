// The host's object model as add-ins reach it: the application, its workbooks, a workbook's
// custom document properties and macros, and cell ranges of the active sheet.
#include <cmath>

#include "DispatchObject.h"
#include "com/api.h"
#include "com/bstr.h"
#include "excel/Host.h"  // the failure codes

namespace excel {
namespace {

using Lock = std::lock_guard<std::mutex>;

// A caller that wants no result passes none, and then no string is allocated. The type is
// overwritten without clearing the old contents, so the result must come in empty; the new string
// belongs to whoever clears it.
void ReturnText(Invocation& call, const std::string& text) {
  if (call.result) {
    call.result->vt = VT_BSTR;
    call.result->bstrVal = com::AllocBstr(text);
  }
}

void ReturnInt(Invocation& call, std::int32_t v) {
  if (call.result) {
    call.result->vt = VT_I4;
    call.result->lVal = v;
  }
}

// Automation's true is VARIANT_TRUE, which is -1 with all bits set, so the C++ value must not be
// stored directly.
void ReturnBool(Invocation& call, bool v) {
  if (call.result) {
    call.result->vt = VT_BOOL;
    call.result->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  }
}

// An empty cell matches none of the branches and leaves the result as the caller prepared it.
void ReturnCell(Invocation& call, const CellValue& value) {
  if (!call.result) return;
  if (const double* d = std::get_if<double>(&value)) {
    call.result->vt = VT_R8;
    call.result->dblVal = *d;
  } else if (const bool* b = std::get_if<bool>(&value)) {
    ReturnBool(call, *b);
  } else if (const std::string* s = std::get_if<std::string>(&value)) {
    ReturnText(call, *s);
  }
}

// What a cell becomes when a value is put into it: numbers are kept as reals, as the host does.
bool CellFrom(const VARIANT& v, CellValue& out) {
  // Text stays text, so "12" is stored as a string and not as a number. Other types go through a
  // conversion to a real: the integer 3 becomes 3.0. A value that does not convert, or comes out
  // infinite or NaN, is refused and leaves out unchanged.
  switch (v.vt) {
    case VT_EMPTY: out = std::monostate{}; return true;
    case VT_BOOL: out = v.boolVal != VARIANT_FALSE; return true;
    case VT_BSTR: out = com::ToUtf8(v.bstrVal); return true;
    default: {
      com::Variant real;
      if (FAILED(VariantChangeType(real.Put(), &v, 0, VT_R8)) || !std::isfinite(real.dblVal)) return false;
      out = real.dblVal;
      return true;
    }
  }
}

// Used when the weak reference to the book has run out, and also when a range's sheet index no
// longer exists in it.
HRESULT NoWorkbook(Invocation& call) { return call.Fail(kDisconnected, "The workbook has been closed"); }

// ---- A range: the whole active sheet (Cells) or one cell of a sheet ----
class RangeObject final : public DispatchObject {
public:
  // The weak reference means that a range an add-in still holds does not keep a closed book alive.
  // The sheet is fixed by its index, so activating another sheet later does not move the range.
  // Row and column are 1-based; the whole sheet is the range at 1, 1 with single false.
  RangeObject(std::shared_ptr<HostState> s, std::weak_ptr<OpenBook> book, std::size_t sheet, int row, int column, bool single)
      : DispatchObject(std::move(s)), book_(std::move(book)), sheet_(sheet), row_(row), column_(column), single_(single) {}

private:
  // The rows of the member table carry no number of their own, so these ids follow its order,
  // starting at 1. A new member has to go into the same place in both.
  enum : DISPID { kItem = 1, kValue, kRow, kColumn, kCount };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{"Item", kGet | kPut}, {"Value", kGet | kPut}, {"Row", kGet}, {"Column", kGet}, {"Count", kGet}};
    return members;
  }
  // Lets a caller leave the member name out: a single cell then stands for its value, and the
  // whole sheet takes a row and column.
  DISPID DefaultMember() const override { return single_ ? kValue : kItem; }

  HRESULT Call(DISPID id, Invocation& call) override {
    // The strong reference keeps the book in memory until the call returns, even if another thread
    // closes it meanwhile.
    auto book = book_.lock();
    if (!book) return NoWorkbook(call);
    switch (id) {
      case kItem: {
        std::int32_t row, column;
        if (call.args.size() != 2) return DISP_E_BADPARAMCOUNT;
        if (!call.Int(0, row)) return call.Mismatch(0);
        if (!call.Int(1, column)) return call.Mismatch(1);
        // Positions count from the range's own first cell. On the whole sheet, Item(2, 3) is R2C3.
        // On the cell R5C2, Item(2, 1) is R6C2, and Item(0, 1) is the cell above it, R4C2. The
        // limits are therefore checked after the shift, on the sheet's own coordinates.
        row += row_ - 1;
        column += column_ - 1;
        if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
          return call.Fail(kHostError, "Cell R" + std::to_string(row) + "C" + std::to_string(column) + " lies outside the sheet");
        // An assignment through Item writes the cell at once, without making a range object for it
        // first.
        if (call.put) return Put(*book, row, column, call);
        ReturnObject(call, new RangeObject(state_, book_, sheet_, row, column, true));
        return S_OK;
      }
      case kValue:
        if (!single_) return call.Fail(kHostError, "Only a single cell has a value here");
        if (!call.args.empty()) return DISP_E_BADPARAMCOUNT;
        if (call.put) return Put(*book, row_, column_, call);
        {
          Lock lock(state_->mutex);
          // The index was taken when the range was made, so it is checked again under the lock
          // before it is used on the vector.
          if (sheet_ >= book->book.Sheets().size()) return NoWorkbook(call);
          ReturnCell(call, book->book.Sheets()[sheet_].Get(row_, column_));
        }
        return S_OK;
      case kRow: ReturnInt(call, row_); return S_OK;
      case kColumn: ReturnInt(call, column_); return S_OK;
      // The whole sheet counts 65536 × 256 = 16,777,216 cells, which fits the 32-bit result.
      case kCount: ReturnInt(call, single_ ? 1 : kMaxRows * kMaxColumns); return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  // Shared by Item and Value. The value is converted before the lock is taken, and a value that
  // does not fit leaves the cell as it was. An empty value removes the cell.
  HRESULT Put(OpenBook& book, int row, int column, Invocation& call) {
    CellValue value;
    if (!CellFrom(call.value, value)) return call.Fail(DISP_E_TYPEMISMATCH, "The value does not fit a cell");
    Lock lock(state_->mutex);
    if (sheet_ >= book.book.Sheets().size()) return NoWorkbook(call);
    book.book.Sheets()[sheet_].Set(row, column, std::move(value));
    return S_OK;
  }

  std::weak_ptr<OpenBook> book_;
  std::size_t sheet_;
  int row_, column_;
  bool single_;
};

// The book and its active index are read under one lock so that they belong together. The range
// made from them stays with that sheet, whichever one is active later. Having no sheet is the
// host's own error here, not a closed workbook.
HRESULT ReturnActiveCells(const std::shared_ptr<HostState>& state, Invocation& call) {
  std::shared_ptr<OpenBook> book;
  std::size_t sheet;
  {
    Lock lock(state->mutex);
    book = state->active;
    if (!book || !book->book.ActiveSheet()) return call.Fail(kHostError, "No sheet is active");
    sheet = book->book.ActiveIndex();
  }
  ReturnObject(call, new RangeObject(state, book, sheet, 1, 1, false));
  return S_OK;
}

// ---- Custom document properties ----
void ReturnProperty(Invocation& call, const PropertyValue& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) ReturnInt(call, *i);
  else if (const auto* b = std::get_if<bool>(&v)) ReturnBool(call, *b);
  else ReturnText(call, std::get<std::string>(v));
}

// The value converted to the property's type, as the host stores it.
bool Coerce(PropertyType type, const VARIANT& v, PropertyValue& out) {
  // The property's type picks the target type, so the text "12" put into a number property is
  // stored as 12. The output is assigned only after the conversion has succeeded, which lets
  // callers pass the stored value itself and keep the old one on failure.
  com::Variant c;
  VARTYPE vt = type == PropertyType::Number ? VT_I4 : type == PropertyType::Boolean ? VT_BOOL : VT_BSTR;
  if (FAILED(VariantChangeType(c.Put(), &v, 0, vt))) return false;
  if (type == PropertyType::Number) out = static_cast<std::int32_t>(c.lVal);
  else if (type == PropertyType::Boolean) out = c.boolVal != VARIANT_FALSE;
  else out = com::ToUtf8(c.bstrVal);
  return true;
}

// Keeps the property's name rather than a pointer, because the properties live in a vector whose
// elements can move when one is added. The name is looked up again at every call.
class PropertyObject final : public DispatchObject {
public:
  PropertyObject(std::shared_ptr<HostState> s, std::weak_ptr<OpenBook> book, std::string name)
      : DispatchObject(std::move(s)), book_(std::move(book)), name_(std::move(name)) {}

private:
  enum : DISPID { kName = 1, kValue, kType };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{"Name", kGet}, {"Value", kGet | kPut}, {"Type", kGet}};
    return members;
  }
  DISPID DefaultMember() const override { return kValue; }

  HRESULT Call(DISPID id, Invocation& call) override {
    auto book = book_.lock();
    if (!book) return NoWorkbook(call);
    // Held to the end of the call, since p points into the book's property list and must not be
    // used after another thread has changed it.
    Lock lock(state_->mutex);
    Property* p = book->book.FindProperty(name_);
    if (!p) return call.Fail(kInvalidArgument, "The property " + name_ + " no longer exists");
    if (!call.args.empty()) return DISP_E_BADPARAMCOUNT;
    switch (id) {
      case kName: ReturnText(call, p->name); return S_OK;
      case kType: ReturnInt(call, static_cast<std::int32_t>(p->type)); return S_OK;
      case kValue:
        if (!call.put) {
          ReturnProperty(call, p->value);
          return S_OK;
        }
        // Writing changes the value but not the type: whatever is put in is converted to the type
        // given when the property was added.
        if (!Coerce(p->type, call.value, p->value)) return call.Fail(DISP_E_TYPEMISMATCH, "The value does not fit the property's type");
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  std::weak_ptr<OpenBook> book_;
  std::string name_;
};

class PropertiesObject final : public DispatchObject {
public:
  PropertiesObject(std::shared_ptr<HostState> s, std::weak_ptr<OpenBook> book)
      : DispatchObject(std::move(s)), book_(std::move(book)) {}

private:
  enum : DISPID { kItem = 1, kAdd, kCount };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{"Item", kGet | kPut}, {"Add", kMethod}, {"Count", kGet}};
    return members;
  }
  DISPID DefaultMember() const override { return kItem; }

  HRESULT Call(DISPID id, Invocation& call) override {
    auto book = book_.lock();
    if (!book) return NoWorkbook(call);
    if (id == kCount) {
      Lock lock(state_->mutex);
      ReturnInt(call, static_cast<std::int32_t>(book->book.Properties().size()));
      return S_OK;
    }
    // Add takes the host's lock itself. It has to be called before the lock below, because a
    // std::mutex locked twice by one thread would hang.
    if (id == kAdd) return Add(book, call);
    // Item: by name (letter case ignored) or by 1-based position.
    if (call.args.size() != 1) return DISP_E_BADPARAMCOUNT;
    std::string name;
    Lock lock(state_->mutex);
    const VARIANT& key = call.args[0];
    if (key.vt == VT_BSTR) {
      name = com::ToUtf8(key.bstrVal);
    } else {
      std::int32_t index;
      if (!call.Int(0, index)) return call.Mismatch(0);
      const auto& all = book->book.Properties();
      // Positions run from 1 to the count, so index 1 is all[0]. Zero and negative values are
      // turned away before the cast to an unsigned type.
      if (index < 1 || static_cast<std::size_t>(index) > all.size()) return call.Fail(kInvalidArgument, "No property at that position");
      // The position is turned into a name so that both kinds of key go on through the same
      // lookup.
      name = all[index - 1].name;
    }
    Property* p = book->book.FindProperty(name);
    if (!p) return call.Fail(kInvalidArgument, "No property named " + name);
    if (call.put) {
      // Assigning through Item sets the value of an existing property. An unknown name has already
      // failed above and does not create one.
      if (!Coerce(p->type, call.value, p->value)) return call.Fail(DISP_E_TYPEMISMATCH, "The value does not fit the property's type");
      return S_OK;
    }
    // The object gets the spelling under which the property is stored, not the one the caller
    // used.
    ReturnObject(call, new PropertyObject(state_, book_, p->name));
    return S_OK;
  }

  // Add (Name, LinkToContent, Type, Value, LinkSource): linked properties are not served.
  HRESULT Add(const std::shared_ptr<OpenBook>& book, Invocation& call) {
    // Name, LinkToContent and Type must be there. A fifth argument is accepted by the count but
    // not read, since linked properties are refused.
    if (call.args.size() < 3 || call.args.size() > 5) return DISP_E_BADPARAMCOUNT;
    std::string name;
    bool linked = false;
    std::int32_t type;
    if (!call.Text(0, name)) return call.Mismatch(0);
    if (!call.Boolean(1, linked)) return call.Mismatch(1);
    if (!call.Int(2, type)) return call.Mismatch(2);
    if (linked) return call.Fail(kInvalidArgument, "Linked properties are not supported");
    if (name.empty() || name.size() > 255) return call.Fail(kInvalidArgument, "A property name has 1 to 255 characters");
    // Only the numbers that PropertyType defines may reach the cast below; 3, for example, is
    // refused.
    if (type != 1 && type != 2 && type != 4) return call.Fail(kInvalidArgument, "Property type " + std::to_string(type) + " is not supported");
    // Must come before args[3] is read, because the count test lets a call with three arguments
    // through.
    if (call.IsMissing(3)) return call.Fail(kInvalidArgument, "An unlinked property needs a value");
    Property p{name, static_cast<PropertyType>(type), {}};
    // Converted before the property is added, so a value that does not fit leaves the book without
    // a half-made entry.
    if (!Coerce(p.type, call.args[3], p.value)) return call.Mismatch(3);
    Lock lock(state_->mutex);
    // The check for an existing name and the insertion happen in one step under the lock, so two
    // threads cannot both add the same name.
    if (!book->book.AddProperty(p)) return call.Fail(kInvalidArgument, "A property named " + name + " exists");
    ReturnObject(call, new PropertyObject(state_, book_, name));
    return S_OK;
  }

  std::weak_ptr<OpenBook> book_;
};

// ---- A workbook: its name, its properties, and its macros as methods ----
class WorkbookObject final : public DispatchObject {
public:
  WorkbookObject(std::shared_ptr<HostState> s, std::weak_ptr<OpenBook> book)
      : DispatchObject(std::move(s)), book_(std::move(book)) {}

private:
  // Macro ids start at 1000, well apart from the fixed members: the macro at index 2 has the id
  // 1002.
  enum : DISPID { kName = 1, kProperties, kMacroBase = 1000 };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{"Name", kGet}, {"CustomDocumentProperties", kGet}};
    return members;
  }
  // Makes each macro of the book callable as if it were a method. The id is a position in the
  // macro list, so it holds only as long as that list keeps its order.
  DISPID DynamicId(const std::string& name) override {
    auto book = book_.lock();
    if (!book) return DISPID_UNKNOWN;
    Lock lock(state_->mutex);
    const auto& macros = book->book.Macros();
    for (std::size_t i = 0; i < macros.size(); ++i)
      if (EqualNoCase(macros[i].name, name)) return kMacroBase + static_cast<DISPID>(i);
    return DISPID_UNKNOWN;
  }
  // The way back from id to name: 1002 gives the macro at index 2. A closed book, an id below the
  // base or one past the end gives an empty name, which Call reports as an unknown member.
  std::string DynamicName(DISPID id) const override {
    auto book = book_.lock();
    if (!book || id < kMacroBase) return "";
    Lock lock(state_->mutex);
    const auto& macros = book->book.Macros();
    std::size_t i = static_cast<std::size_t>(id - kMacroBase);
    return i < macros.size() ? macros[i].name : "";
  }

  HRESULT Call(DISPID id, Invocation& call) override {
    auto book = book_.lock();
    if (!book) return NoWorkbook(call);
    if (id == kName) {
      Lock lock(state_->mutex);
      ReturnText(call, book->book.Name());
      return S_OK;
    }
    if (id == kProperties) {
      ReturnObject(call, new PropertiesObject(state_, book_));
      return S_OK;
    }
    // DynamicName locks and unlocks by itself and returns a copy. No lock may be held around it,
    // and none is held when the macro runs, so the macro can call back into the host.
    std::string name = DynamicName(id);
    if (name.empty()) return DISP_E_MEMBERNOTFOUND;
    std::vector<std::int32_t> args(call.args.size());
    // Macros take 32-bit integers only. The first argument that cannot be read as one stops the
    // call before anything runs.
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!call.Int(i, args[i])) return call.Mismatch(i);
    return state_->Run(name, args, &call.error);
  }

  std::weak_ptr<OpenBook> book_;
};

// ---- The workbooks collection ----
class WorkbooksObject final : public DispatchObject {
public:
  using DispatchObject::DispatchObject;

private:
  enum : DISPID { kAdd = 1, kCount, kItem };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{"Add", kMethod}, {"Count", kGet}, {"Item", kGet}};
    return members;
  }
  DISPID DefaultMember() const override { return kItem; }

  HRESULT Call(DISPID id, Invocation& call) override {
    if (id == kCount) {
      Lock lock(state_->mutex);
      ReturnInt(call, static_cast<std::int32_t>(state_->books.size()));
      return S_OK;
    }
    if (id == kAdd) {
      if (!call.args.empty()) return DISP_E_BADPARAMCOUNT;
      ReturnObject(call, new WorkbookObject(state_, state_->AddBook()));
      return S_OK;
    }
    if (call.args.size() != 1) return DISP_E_BADPARAMCOUNT;
    // Covers the search and the making of the object. The count and Add are answered earlier
    // because they do not come through here with a key.
    Lock lock(state_->mutex);
    std::shared_ptr<OpenBook> found;
    if (call.args[0].vt == VT_BSTR) {
      std::string name = com::ToUtf8(call.args[0].bstrVal);
      // Names are compared without regard to letter case. The loop does not stop at a match, so of
      // several books with the same name the last one is returned.
      for (const auto& b : state_->books)
        if (EqualNoCase(b->book.Name(), name)) found = b;
    } else {
      std::int32_t index;
      if (!call.Int(0, index)) return call.Mismatch(0);
      // A position out of range leaves found empty and ends in the same failure as an unknown
      // name.
      if (index >= 1 && static_cast<std::size_t>(index) <= state_->books.size()) found = state_->books[index - 1];
    }
    if (!found) return call.Fail(kHostError, "No such workbook");
    ReturnObject(call, new WorkbookObject(state_, found));
    return S_OK;
  }
};

// ---- The application ----
class ApplicationObject final : public DispatchObject {
public:
  using DispatchObject::DispatchObject;

private:
  enum : DISPID { kName = 1, kApplication, kActiveWorkbook, kWorkbooks, kStatusBar, kRun, kCells };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{"Name", kGet}, {"Application", kGet}, {"ActiveWorkbook", kGet},
                                         {"Workbooks", kGet}, {"StatusBar", kGet | kPut}, {"Run", kMethod},
                                         {"Cells", kGet}};
    return members;
  }
  DISPID DefaultMember() const override { return kName; }

  HRESULT Call(DISPID id, Invocation& call) override {
    switch (id) {
      case kName: ReturnText(call, "xl-host"); return S_OK;
      // Other calls hand ReturnObject a newly made object along with its first reference. This
      // object already exists, so it needs an extra reference to give away.
      case kApplication: AddRef(); ReturnObject(call, this); return S_OK;
      case kActiveWorkbook: {
        Lock lock(state_->mutex);
        // No active book gives a null object, as the host's object model does.
        if (!state_->active) {
          if (call.result) call.result->vt = VT_DISPATCH, call.result->pdispVal = nullptr;
          return S_OK;
        }
        ReturnObject(call, new WorkbookObject(state_, state_->active));
        return S_OK;
      }
      case kWorkbooks: ReturnObject(call, new WorkbooksObject(state_)); return S_OK;
      case kStatusBar: {
        Lock lock(state_->mutex);
        if (!call.put) {
          // An empty bar reads as FALSE, the same value that clears it, so an add-in can save the
          // bar and put it back later. Setting an empty text therefore also reads back as FALSE.
          if (state_->statusBar.empty()) ReturnBool(call, false);
          else ReturnText(call, state_->statusBar);
          return S_OK;
        }
        // FALSE gives the bar back to the host; anything else is shown as text.
        if (call.value.vt == VT_BOOL && call.value.boolVal == VARIANT_FALSE) {
          state_->statusBar.clear();
          return S_OK;
        }
        com::Variant text;
        // A value that cannot become text is refused before the assignment, so the bar keeps what
        // it showed.
        if (FAILED(VariantChangeType(text.Put(), &call.value, 0, VT_BSTR))) return call.Fail(DISP_E_TYPEMISMATCH, "The status bar shows text");
        state_->statusBar = com::ToUtf8(text.bstrVal);
        return S_OK;
      }
      case kRun: {
        std::string name;
        if (call.args.empty()) return DISP_E_BADPARAMCOUNT;
        if (!call.Text(0, name)) return call.Mismatch(0);
        // The first argument is the macro's name, the rest are its own: Run("M", 3, 4) passes 3
        // and 4, read from positions 1 and 2. An error in one is reported at its position in the
        // whole call.
        std::vector<std::int32_t> args(call.args.size() - 1);
        for (std::size_t i = 0; i < args.size(); ++i)
          if (!call.Int(i + 1, args[i])) return call.Mismatch(i + 1);
        // Called without the host's lock, as for a workbook's macro methods. On a thread other
        // than the host's the macro is queued, so success there does not mean that it has run.
        return state_->Run(name, args, &call.error);
      }
      case kCells: return ReturnActiveCells(state_, call);
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

}  // namespace

// The classes above are local to this source, so the host gets its application object here. The
// object shares ownership of the state and passes it on to the objects it hands out.
IDispatch* NewApplication(std::shared_ptr<HostState> state) { return new ApplicationObject(std::move(state)); }

}  // namespace excel
