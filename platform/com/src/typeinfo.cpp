// Type information from a library's description: one ITypeLib over the description and an
// ITypeInfo per type, each answering from the description alone. The returned records are
// allocated per call and freed by their Release call, as a type library's are.
#include "com/typeinfo.h"

#include <algorithm>
#include <new>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "com/bstr.h"
#include "names.h"

namespace com {
namespace {

// The member identity of a record's field or an enumeration's constant n.
constexpr MEMBERID kFirstVariable = 0x40000000;
// Turns a slot number into the byte offsets of oVft and cbSizeVft, and is the size and alignment
// GetTypeAttr reports for interfaces and classes.
constexpr WORD kPointerBytes = sizeof(void*);

// The two bases of every described interface, described here as the standard types are: a
// custom interface derives from IUnknown, a dual or dispatch-only one from IDispatch. Their
// types are no type of a library; their HREFTYPEs lie beyond any library's indices.
constexpr MethodDesc kUnknownMethods[] = {
    {"QueryInterface", nullptr, {}, 0, nullptr, nullptr},
    {"AddRef", nullptr, {}, 0, nullptr, nullptr, VT_UI4},
    {"Release", nullptr, {}, 0, nullptr, nullptr, VT_UI4},
};
// These four and the three of IUnknown make the seven slots that GetTypeAttr counts for a
// dispatch-only interface.
constexpr MethodDesc kDispatchMethods[] = {
    {"GetTypeInfoCount", nullptr, {}, 0, nullptr, nullptr},
    {"GetTypeInfo", nullptr, {}, 0, nullptr, nullptr},
    {"GetIDsOfNames", nullptr, {}, 0, nullptr, nullptr},
    {"Invoke", nullptr, {}, 0, nullptr, nullptr},
};
constexpr DISPID kFirstUnknownMemberId = 0x60000000;
// BaseOf, RefOf and TypeEntry::FirstSlot recognise this description by its address, not its IID,
// so a copy of it would be treated as an ordinary custom interface.
constexpr InterfaceDesc kUnknownBase{"IUnknown", IID_IUnknown, nullptr, InterfaceKind::Custom, kFirstUnknownMemberId,
                                     kUnknownMethods};
constexpr InterfaceDesc kDispatchBase = CustomInterface("IDispatch", IID_IDispatch, nullptr, kDispatchMethods);
// GetRefTypeInfo tests for these two values before it takes a reference as an index. The same
// value becomes the type info's index, which is how GetContainingTypeLib later tells a base from a
// library type.
constexpr HREFTYPE kUnknownBaseRef = 0xFFFF0000;
constexpr HREFTYPE kDispatchBaseRef = 0xFFFF0001;

// The address test comes first because kUnknownBase is itself of kind Custom and would otherwise
// be named as its own base. Null ends the chain.
const InterfaceDesc* BaseOf(const InterfaceDesc& interface) {
  if (&interface == &kUnknownBase) return nullptr;
  return interface.kind == InterfaceKind::Custom ? &kUnknownBase : &kDispatchBase;
}
// Expects a non-null result of BaseOf: whatever is not kUnknownBase is answered with the IDispatch
// reference.
HREFTYPE RefOf(const InterfaceDesc* base) { return base == &kUnknownBase ? kUnknownBaseRef : kDispatchBaseRef; }

// One type of the library: the description it is made from, whose kind says its TYPEKIND.
struct TypeEntry {
  // Holds one borrowed pointer, so copying an entry is cheap, but the description must outlive
  // each copy. The pointer's type alone tells the kinds apart, so the four alternatives have to
  // stay distinct.
  std::variant<const EnumDesc*, const RecordDesc*, const InterfaceDesc*, const ClassDesc*> desc;

  // The description when the type is of that kind, else null.
  template <class Desc>
  [[nodiscard]] const Desc* As() const {
    // std::get_if gives null instead of throwing when another alternative is held, so callers can
    // probe one kind after another.
    const Desc* const* found = std::get_if<const Desc*>(&desc);
    return found ? *found : nullptr;
  }
  // The last line dereferences without a test because an interface is the one alternative left.
  // Dual interfaces report TKIND_INTERFACE; only Dispinterface gives TKIND_DISPATCH.
  [[nodiscard]] TYPEKIND Kind() const {
    if (As<EnumDesc>()) return TKIND_ENUM;
    if (As<RecordDesc>()) return TKIND_RECORD;
    if (As<ClassDesc>()) return TKIND_COCLASS;
    return As<InterfaceDesc>()->kind == InterfaceKind::Dispinterface ? TKIND_DISPATCH : TKIND_INTERFACE;
  }
  [[nodiscard]] const char* Name() const {
    return std::visit([](const auto* d) { return d->name; }, desc);
  }
  [[nodiscard]] const char* Help() const {
    if (const InterfaceDesc* i = As<InterfaceDesc>()) return i->help;
    if (const ClassDesc* c = As<ClassDesc>()) return c->description;
    return nullptr;
  }
  // Enumerations and records have no GUID here and answer GUID_NULL, which is why
  // GetTypeInfoOfGuid refuses that value before it searches.
  [[nodiscard]] GUID Guid() const {
    if (const InterfaceDesc* i = As<InterfaceDesc>()) return i->iid;
    if (const ClassDesc* c = As<ClassDesc>()) return c->clsid;
    return GUID_NULL;
  }
  [[nodiscard]] bool Dual() const {
    const InterfaceDesc* i = As<InterfaceDesc>();
    return i && i->kind == InterfaceKind::Dual;
  }
  // The vtable slot of an interface's first own method (-1: dispatch only, no slots).
  [[nodiscard]] int FirstSlot() const {
    const InterfaceDesc* i = As<InterfaceDesc>();
    if (!i) return -1;
    // IUnknown has no base whose slots come first, so its own methods start at 0; for other
    // interfaces the description gives the slot.
    return i == &kUnknownBase ? 0 : i->FirstSlot();
  }
  // A class has 0 members, so the loops and index checks built on this count never reach
  // MemberName or GetFuncDesc's method table for one.
  [[nodiscard]] std::size_t Members() const {
    if (const EnumDesc* e = As<EnumDesc>()) return e->values.size();
    if (const RecordDesc* r = As<RecordDesc>()) return r->fields.size();
    if (const InterfaceDesc* i = As<InterfaceDesc>()) return i->methods.size();
    return 0;
  }
  // Methods go by their dispid; fields and constants by position, so the third field of a record
  // is 0x40000002.
  [[nodiscard]] MEMBERID MemberId(std::size_t n) const {
    const InterfaceDesc* i = As<InterfaceDesc>();
    return i ? i->DispidOf(n) : kFirstVariable + static_cast<MEMBERID>(n);
  }
  // The inverse of MemberId, found by trying each member in turn. If two members share an id, the
  // first one wins.
  [[nodiscard]] std::optional<std::size_t> MemberOf(MEMBERID id) const {
    for (std::size_t n = 0; n < Members(); ++n)
      if (MemberId(n) == id) return n;
    return std::nullopt;
  }
  // The caller must keep n below Members(); nothing is checked here.
  [[nodiscard]] const char* MemberName(std::size_t n) const {
    if (const EnumDesc* e = As<EnumDesc>()) return e->values[n].name;
    if (const RecordDesc* r = As<RecordDesc>()) return r->fields[n].name;
    if (const InterfaceDesc* i = As<InterfaceDesc>()) return i->methods[n].name;
    return nullptr;
  }
  [[nodiscard]] const char* MemberHelp(std::size_t n) const {
    const InterfaceDesc* i = As<InterfaceDesc>();
    return i ? i->methods[n].help : nullptr;
  }
  // A class's interfaces: the default one, the others it implements, then the source of its
  // events; an interface's base.
  [[nodiscard]] std::vector<const InterfaceDesc*> Implemented() const {
    // The order built here is the index that GetRefTypeOfImplType and GetImplTypeFlags take, and
    // the length is cImplTypes, so all three must go on using this one list. A class with a
    // default interface, two others and an event source gives 0 for the default, 1 and 2 for the
    // others and 3 for the source.
    std::vector<const InterfaceDesc*> out;
    // An interface has at most one entry, its direct base. IUnknown has none, so its list is
    // empty.
    if (const InterfaceDesc* i = As<InterfaceDesc>(); i && BaseOf(*i)) out.push_back(BaseOf(*i));
    const ClassDesc* cls = As<ClassDesc>();
    if (!cls) return out;
    if (cls->defaultInterface) out.push_back(cls->defaultInterface);
    out.insert(out.end(), cls->otherInterfaces.begin(), cls->otherInterfaces.end());
    if (cls->sourceInterface) out.push_back(cls->sourceInterface);
    return out;
  }
};

// The order of these loops fixes each type's index, which is also its HREFTYPE. With two
// enumerations, one record and three interfaces, the enumerations are 0 and 1, the record 2, the
// interfaces 3 to 5, and classes start at 6. The entries point into the library description and do
// not copy it.
std::vector<TypeEntry> TypesOf(const LibraryDesc& library) {
  std::vector<TypeEntry> types;
  for (const EnumDesc& e : library.enums) types.push_back({&e});
  for (const RecordDesc& r : library.records) types.push_back({&r});
  for (const InterfaceDesc* i : library.interfaces) types.push_back({i});
  for (const ClassDesc& c : library.classes) types.push_back({&c});
  return types;
}

// Writes a text out when the caller asked for it; a missing text is a null BSTR.
HRESULT PutText(BSTR* out, const char* text) {
  // A null out pointer means the caller does not want this text, which counts as success.
  if (!out) return S_OK;
  *out = nullptr;
  if (!text) return S_OK;
  *out = AllocBstr(std::string_view(text));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Gives both texts or neither: if the second allocation fails, the first text is freed and its
// pointer reset, so the caller has nothing to release after an error.
HRESULT PutDocumentation(const char* name, const char* doc, BSTR* nameOut, BSTR* docOut, DWORD* context, BSTR* file) {
  if (context) *context = 0;
  if (file) *file = nullptr;
  // Cleared before the name is written, because a failure there returns before PutText gets to set
  // this one.
  if (docOut) *docOut = nullptr;
  if (HRESULT hr = PutText(nameOut, name); FAILED(hr)) return hr;
  if (HRESULT hr = PutText(docOut, doc); FAILED(hr)) {
    if (nameOut) {
      SysFreeString(*nameOut);
      *nameOut = nullptr;
    }
    return hr;
  }
  return S_OK;
}

// Maps the description's own flag bits one by one to the PARAMFLAG values a FUNCDESC carries; a
// bit without a line here is dropped.
USHORT ParamFlags(const ParamDesc& p) {
  USHORT flags = 0;
  if (p.flags & kParamIn) flags |= PARAMFLAG_FIN;
  if (p.flags & kParamOut) flags |= PARAMFLAG_FOUT;
  if (p.flags & kParamRetVal) flags |= PARAMFLAG_FRETVAL;
  if (p.flags & kParamOptional) flags |= PARAMFLAG_FOPT;
  return flags;
}

// The records a FUNCDESC and a VARDESC point into, allocated with them.
struct FuncBlock {
  // Must stay the first member: ReleaseFuncDesc gets only the FUNCDESC's address and casts it back
  // to the whole block to free it.
  FUNCDESC desc;
  ELEMDESC params[kMaxParams];
  // The first type of a chain sits in params, so a chain of N types needs at most N - 1 further
  // places.
  TYPEDESC inner[kMaxParams][std::tuple_size_v<decltype(ParamType::chain)> - 1];  // what each points to
};
// Laid out on the same rule as FuncBlock: desc comes first so that ReleaseVarDesc can cast back,
// and the pointee and the constant's value are freed along with it.
struct VarBlock {
  VARDESC desc;
  TYPEDESC pointee;
  VARIANT value;
};
// Only in a standard-layout type does the first member share the object's address, which both
// Release casts depend on. A virtual function or a non-standard-layout member added to a block
// fails here.
static_assert(std::is_standard_layout_v<FuncBlock> && std::is_standard_layout_v<VarBlock>);

// TypeInformation holds a pointer to the library, and the library creates type infos; the methods
// that call into the library are therefore defined after both classes.
class TypeLibrary;

// Answers for a single type, from its own TypeEntry. It turns to the library for what the entry
// lacks: the locale and version, and references to other types. An instance also serves for the
// IUnknown and IDispatch bases, which have no place in the library.
class TypeInformation : public ITypeInfo {
 public:
  using Interfaces = com::Interfaces<ITypeInfo>;
  TypeInformation(TypeLibrary* library, UINT index, const TypeEntry& type);
  ~TypeInformation();
  // A copy would release the library in its destructor without having added a reference.
  TypeInformation(const TypeInformation&) = delete;
  TypeInformation& operator=(const TypeInformation&) = delete;

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  // The out pointer is nulled even though the call fails, so a caller that releases whatever it
  // got back finds nothing stale. The other unimplemented calls with out pointers do the same.
  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    // MEMBERID_NIL asks about the type itself; other ids must belong to one of its members.
    if (memid == MEMBERID_NIL) return PutDocumentation(type_.Name(), type_.Help(), name, doc, helpContext, helpFile);
    const std::optional<std::size_t> n = type_.MemberOf(memid);
    if (!n) return TYPE_E_ELEMENTNOTFOUND;
    return PutDocumentation(type_.MemberName(*n), type_.MemberHelp(*n), name, doc, helpContext, helpFile);
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dllName, BSTR* name, WORD* ordinal) override {
    if (dllName) *dllName = nullptr;
    if (name) *name = nullptr;
    if (ordinal) *ordinal = 0;
    return E_NOTIMPL;
  }
  HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID* address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown*, REFIID, PVOID* object) override {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  // Succeeds with a null BSTR, unlike the neighbouring calls that return E_NOTIMPL.
  HRESULT GetMops(MEMBERID, BSTR* mops) override { return PutText(mops, nullptr); }
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // The pointer must come from GetFuncDesc, since the cast recovers the FuncBlock around it.
  // Parameters and pointed-to types go in the same delete.
  void ReleaseFuncDesc(FUNCDESC* desc) override { delete reinterpret_cast<FuncBlock*>(desc); }
  void ReleaseVarDesc(VARDESC* desc) override { delete reinterpret_cast<VarBlock*>(desc); }

 private:
  TypeLibrary* library_;  // held: the library lives as long as any of its type infos
  // The place in the library's type list, or kUnknownBaseRef or kDispatchBaseRef for a base.
  UINT index_;
  // A copy of the entry. What it points to stays valid because library_ is held, or is static in
  // the case of a base.
  TypeEntry type_;
};

// Builds its list of types once, in the constructor, and never changes it, so indices and
// HREFTYPEs stay valid for the library's whole life. Type infos are not cached: each request
// creates a new one, which holds a reference back to the library.
class TypeLibrary : public ITypeLib {
 public:
  using Interfaces = com::Interfaces<ITypeLib>;
  TypeLibrary(const LibraryDesc& library, Module& owner) : desc_(library), owner_(owner), types_(TypesOf(library)) {
    // Paired with the Unlock in the destructor. Type infos hold the library, so the lock lasts
    // until the last of them is gone too.
    owner_.Lock();
  }
  // Let go last: the description belongs to the owner's module.
  ~TypeLibrary() { owner_.Unlock(); }
  // A copy would unlock the owner a second time for a single Lock.
  TypeLibrary(const TypeLibrary&) = delete;
  TypeLibrary& operator=(const TypeLibrary&) = delete;

  UINT GetTypeInfoCount() override { return static_cast<UINT>(types_.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    // The index is unsigned, so this one test covers the whole range, including a library with no
    // types.
    if (index >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
    return ComObject<TypeInformation>::Create(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(info), this, index,
                                              types_[index]);
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = types_[index].Kind();
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    // Enumerations and records answer GUID_NULL, so without this test the first of them would be
    // returned as a match.
    if (guid == GUID_NULL) return TYPE_E_ELEMENTNOTFOUND;
    for (std::size_t i = 0; i < types_.size(); ++i)
      if (types_[i].Guid() == guid) return GetTypeInfo(static_cast<UINT>(i), info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = new (std::nothrow) TLIBATTR{desc_.libid, desc_.lcid, SYS_WIN64, desc_.majorVersion, desc_.minorVersion, 0};
    return *attr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    // -1 asks for the library's own name and help, not those of a type.
    if (index == -1) return PutDocumentation(desc_.name, desc_.help, name, doc, helpContext, helpFile);
    if (index < 0 || static_cast<std::size_t>(index) >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TypeEntry& type = types_[static_cast<std::size_t>(index)];
    return PutDocumentation(type.Name(), type.Help(), name, doc, helpContext, helpFile);
  }
  HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
    if (!name || !found) return E_INVALIDARG;
    // One match is enough, so the search stops at the first. With null arrays it only counts and
    // creates no type info.
    USHORT count = 1;
    *found = Find(name, nullptr, nullptr, count) > 0 ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override {
    if (!name || !infos || !ids || !found) return E_INVALIDARG;
    // An in-out value: on entry the room in both arrays, on return the number filled. It has to be
    // read before it is overwritten.
    const USHORT wanted = *found;
    *found = Find(name, infos, ids, wanted);
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  const LibraryDesc& Description() const { return desc_; }
  // The type an interface description is, by its place among the library's types.
  [[nodiscard]] std::optional<HREFTYPE> TypeOf(const InterfaceDesc* interface) const {
    // Compares addresses, so the class must name the very description object the library lists.
    // Resolve, by contrast, matches an interface by IID.
    return Find([&](const TypeEntry& t) { return t.As<InterfaceDesc>() == interface; });
  }
  // A parameter's type with the library's types it names resolved: a named type the library
  // lacks is described by its stand-in.
  [[nodiscard]] ParamType Resolve(const ParamType& type, HREFTYPE& named) const {
    ParamType out = type;
    // A chain ends at its first VT_EMPTY or at the end of the array, so last points one past the
    // final type in either case.
    const auto last = std::find(out.chain.begin(), out.chain.end(), VARTYPE{VT_EMPTY});
    // A parameter with no type given is described as a VARIANT.
    if (last == out.chain.begin()) {
      out.chain[0] = VT_VARIANT;
      return out;
    }
    // Only a chain that ends in VT_USERDEFINED names a library type. For others named is left
    // alone, so the caller must have set it beforehand.
    if (last[-1] != VT_USERDEFINED) return out;
    const std::optional<HREFTYPE> found = Find([&](const TypeEntry& t) {
      if (type.interface) return t.As<InterfaceDesc>() && t.Guid() == *type.interface;
      return t.As<EnumDesc>() && t.As<EnumDesc>()->type == type.enumeration;
    });
    if (found) {
      named = *found;
      return out;
    }
    // An interface's stand-in takes the place of the pointer to it.
    const auto standIn = type.interface && last - out.chain.begin() >= 2 ? last - 2 : last - 1;
    *standIn = type.standIn;
    std::fill(standIn + 1, out.chain.end(), VARTYPE{VT_EMPTY});
    return out;
  }

 private:
  // Types named `name` (member MEMBERID_NIL) and types with a member of that name, at most
  // `most`; with infos given, each match's type info and member go there.
  USHORT Find(LPCOLESTR name, ITypeInfo** infos, MEMBERID* ids, USHORT most) {
    USHORT count = 0;
    const auto add = [&](std::size_t type, MEMBERID id) {
      // A match whose type info cannot be made is skipped without being counted, so the next match
      // reuses the slot and the arrays have no gaps.
      if (infos && ids && GetTypeInfo(static_cast<UINT>(type), &infos[count]) != S_OK) return;
      if (ids) ids[count] = id;
      ++count;
    };
    for (std::size_t t = 0; t < types_.size() && count < most; ++t) {
      // A type can be reported several times, once for its own name and once per member of that
      // name. The loop below tests count again because this add may have used the last free slot.
      if (NameEquals(types_[t].Name(), name)) add(t, MEMBERID_NIL);
      for (std::size_t n = 0; n < types_[t].Members() && count < most; ++n)
        if (NameEquals(types_[t].MemberName(n), name)) add(t, types_[t].MemberId(n));
    }
    return count;
  }

  // Gives the index of the first entry that matches, which serves directly as its HREFTYPE.
  template <class Match>
  [[nodiscard]] std::optional<HREFTYPE> Find(Match match) const {
    for (std::size_t i = 0; i < types_.size(); ++i)
      if (match(types_[i])) return static_cast<HREFTYPE>(i);
    return std::nullopt;
  }

  // Held by reference, and types_ points into it as well, so the description must outlive the
  // library object.
  const LibraryDesc& desc_;
  Module& owner_;
  std::vector<TypeEntry> types_;
};

TypeInformation::TypeInformation(TypeLibrary* library, UINT index, const TypeEntry& type)
    : library_(library), index_(index), type_(type) {
  // Balanced by the Release in the destructor. Infos for the two bases hold the library in the
  // same way.
  library_->AddRef();
}

// This may be the last reference, in which case the library is destroyed here and unlocks its
// owner.
TypeInformation::~TypeInformation() { library_->Release(); }

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** out) {
  if (!out) return E_INVALIDARG;
  // Value-initialised, so the counts, flags and sizes that do not apply to this kind of type stay
  // zero.
  auto* attr = new (std::nothrow) TYPEATTR{};
  *out = attr;
  if (!attr) return E_OUTOFMEMORY;
  const LibraryDesc& library = library_->Description();
  attr->guid = type_.Guid();
  attr->lcid = library.lcid;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  attr->typekind = type_.Kind();
  attr->wMajorVerNum = library.majorVersion;
  attr->wMinorVerNum = library.minorVersion;
  attr->cbSizeInstance = kPointerBytes;
  attr->cbAlignment = kPointerBytes;
  if (type_.As<EnumDesc>()) {
    attr->cVars = static_cast<WORD>(type_.Members());
    // Constants are handed out as VT_I4, so an enumeration has the size of a LONG.
    attr->cbSizeInstance = sizeof(LONG);
    attr->cbAlignment = sizeof(LONG);
  } else if (const RecordDesc* record = type_.As<RecordDesc>()) {
    attr->cVars = static_cast<WORD>(type_.Members());
    attr->cbSizeInstance = record->size;
    attr->cbAlignment = record->alignment;
  } else if (const InterfaceDesc* interface = type_.As<InterfaceDesc>()) {
    attr->cFuncs = static_cast<WORD>(type_.Members());
    attr->cImplTypes = static_cast<WORD>(type_.Implemented().size());
    // A dispatch-only interface's table is IDispatch's.
    constexpr std::size_t kDispatchSlots = 7;
    // Counts inherited slots as well as own ones. With 8-byte pointers IUnknown gives 0 + 3 slots,
    // or 24 bytes, and a dispatch-only interface 7 slots, or 56 bytes. The sign is tested first
    // because FirstSlot() is -1 there.
    const std::size_t slots = type_.FirstSlot() < 0 ? kDispatchSlots : type_.FirstSlot() + type_.Members();
    attr->cbSizeVft = static_cast<WORD>(slots * kPointerBytes);
    switch (interface->kind) {
      case InterfaceKind::Dual: attr->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE; break;
      case InterfaceKind::Dispinterface: attr->wTypeFlags = TYPEFLAG_FDISPATCHABLE; break;
      case InterfaceKind::Custom: break;
    }
  } else {
    attr->cImplTypes = static_cast<WORD>(type_.Implemented().size());
    attr->wTypeFlags = type_.As<ClassDesc>()->creatable ? TYPEFLAG_FCANCREATE : 0;
  }
  return S_OK;
}

HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const InterfaceDesc* interface = type_.As<InterfaceDesc>();
  if (!interface || index >= type_.Members()) return TYPE_E_ELEMENTNOTFOUND;
  const MethodDesc& method = interface->methods[index];
  // Desc, parameters and pointed-to types share one allocation, so there is a single failure to
  // handle and a single delete. The zeroing also starts cParamsOpt at 0.
  auto* block = new (std::nothrow) FuncBlock{};
  if (!block) return E_OUTOFMEMORY;
  FUNCDESC& desc = block->desc;
  desc.memid = type_.MemberId(index);
  desc.lprgelemdescParam = block->params;
  const bool virtualCall = type_.FirstSlot() >= 0;
  desc.funckind = virtualCall ? FUNC_PUREVIRTUAL : FUNC_DISPATCH;
  desc.invkind = INVOKE_FUNC;
  desc.callconv = CC_STDCALL;
  desc.cParams = method.paramCount;
  // Byte offset in the vtable: Release is method 2 of IUnknown, so with 8-byte pointers it gets (0
  // + 2) * 8 = 16. A dispatch-only method has no slot and reports 0.
  desc.oVft = static_cast<SHORT>(virtualCall ? (type_.FirstSlot() + index) * kPointerBytes : 0);
  desc.elemdescFunc.tdesc.vt = virtualCall ? method.result : VARTYPE{VT_VOID};
  // The block has room for kMaxParams parameters, so a description's paramCount must not exceed
  // that.
  for (std::size_t k = 0; k < method.paramCount; ++k) {
    const ParamDesc& p = method.params[k];
    HREFTYPE named = 0;
    const ParamType type = library_->Resolve(p.type, named);
    // The chain's first type sits in the parameter, each one after it in what the one before points to.
    TYPEDESC* at = &block->params[k].tdesc;
    // For {VT_PTR, VT_I4}, level 0 writes VT_PTR into the parameter and links it to inner[k][0];
    // level 1 writes VT_I4 there and stops. The size is tested before chain[level + 1] is read, so
    // a chain that fills the array is not overrun and inner is never indexed past its end.
    for (std::size_t level = 0;; ++level) {
      at->vt = type.chain[level];
      if (at->vt == VT_USERDEFINED) at->hreftype = named;
      if (level + 1 == type.chain.size() || type.chain[level + 1] == VT_EMPTY) break;
      at->lptdesc = &block->inner[k][level];
      at = at->lptdesc;
    }
    block->params[k].paramdesc.wParamFlags = ParamFlags(p);
    if (p.flags & kParamOptional) ++desc.cParamsOpt;
  }
  *out = &block->desc;
  return S_OK;
}

HRESULT TypeInformation::GetVarDesc(UINT index, VARDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const EnumDesc* enumeration = type_.As<EnumDesc>();
  const RecordDesc* record = type_.As<RecordDesc>();
  if ((!enumeration && !record) || index >= type_.Members()) return TYPE_E_ELEMENTNOTFOUND;
  auto* block = new (std::nothrow) VarBlock{};
  if (!block) return E_OUTOFMEMORY;
  VARDESC& desc = block->desc;
  desc.memid = type_.MemberId(index);
  if (enumeration) {
    // A constant carries its value through lpvarValue, which points into the same block and so
    // lives until ReleaseVarDesc. A record's field uses oInst instead.
    desc.varkind = VAR_CONST;
    block->value.vt = VT_I4;
    block->value.lVal = enumeration->values[index].value;
    desc.lpvarValue = &block->value;
    desc.elemdescVar.tdesc.vt = VT_I4;
  } else {
    const FieldDesc& field = record->fields[index];
    desc.varkind = VAR_PERINSTANCE;
    desc.oInst = field.offset;
    desc.elemdescVar.tdesc.vt = field.vt;
    // A field can be a pointer to one further type; deeper chains, as parameters have, are not
    // described.
    if (field.vt == VT_PTR) {
      block->pointee.vt = field.pointee;
      desc.elemdescVar.tdesc.lptdesc = &block->pointee;
    }
  }
  *out = &block->desc;
  return S_OK;
}

HRESULT TypeInformation::GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  const std::optional<std::size_t> n = type_.MemberOf(memid);
  if (!n) return TYPE_E_ELEMENTNOTFOUND;
  std::vector<const char*> all{type_.MemberName(*n)};
  if (const InterfaceDesc* interface = type_.As<InterfaceDesc>()) {
    const MethodDesc& method = interface->methods[*n];
    for (std::size_t k = 0; k < method.paramCount; ++k) all.push_back(method.params[k].name);
  }
  // The member's own name comes first, then its parameters in order, cut off at maxNames: a method
  // with two parameters and room for two gives its name and the first parameter.
  for (UINT i = 0; i < maxNames && i < all.size(); ++i) {
    if (HRESULT hr = PutText(&names[i], all[i]); FAILED(hr)) {
      for (UINT j = 0; j < i; ++j) SysFreeString(names[j]);
      return hr;
    }
    *count = i + 1;
  }
  return S_OK;
}

HRESULT TypeInformation::GetRefTypeOfImplType(UINT index, HREFTYPE* type) {
  if (!type) return E_INVALIDARG;
  const std::vector<const InterfaceDesc*> implemented = type_.Implemented();
  if (index >= implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
  // An interface's base is one of the two fixed descriptions, not a type in the library, so it
  // gets its reserved reference without a search.
  if (type_.As<InterfaceDesc>()) {
    *type = RefOf(implemented[index]);
    return S_OK;
  }
  const std::optional<HREFTYPE> found = library_->TypeOf(implemented[index]);
  if (!found) return TYPE_E_ELEMENTNOTFOUND;  // an interface the library does not describe
  *type = *found;
  return S_OK;
}

HRESULT TypeInformation::GetImplTypeFlags(UINT index, INT* flags) {
  if (!flags) return E_INVALIDARG;
  const std::vector<const InterfaceDesc*> implemented = type_.Implemented();
  if (index >= implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
  // A class's event source is marked both default and source, its default interface only default,
  // and the others get no flag.
  const ClassDesc* cls = type_.As<ClassDesc>();
  if (!cls) {
    *flags = 0;  // an interface's base
  } else if (implemented[index] == cls->sourceInterface) {
    *flags = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  } else {
    *flags = implemented[index] == cls->defaultInterface ? IMPLTYPEFLAG_FDEFAULT : 0;
  }
  return S_OK;
}

HRESULT TypeInformation::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // Set up front so that a name without a match still reads MEMBERID_NIL when the call fails, and
  // the caller can see which one it was.
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  std::optional<std::size_t> member;
  for (std::size_t n = 0; n < type_.Members() && !member; ++n)
    if (NameEquals(type_.MemberName(n), names[0])) member = n;
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = type_.MemberId(*member);
  HRESULT hr = S_OK;
  // Names after the first are parameters of that member, and their ids are positions: for a method
  // with parameters a and b, asking for b gives 1. An enumeration or record has no parameters, so
  // extra names are unknown there.
  for (UINT i = 1; i < count; ++i) {
    const InterfaceDesc* interface = type_.As<InterfaceDesc>();
    const MethodDesc* method = interface ? &interface->methods[*member] : nullptr;
    for (std::size_t k = 0; method && k < method->paramCount; ++k)
      if (NameEquals(method->params[k].name, names[i])) ids[i] = static_cast<MEMBERID>(k);
    // The loop goes on after a miss, so the remaining names still get their ids although the call
    // reports DISP_E_UNKNOWNNAME.
    if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) {
  if (type == kUnknownBaseRef || type == kDispatchBaseRef) {
    if (!info) return E_INVALIDARG;
    // The entry is a local, but the new type info keeps its own copy, and the description it
    // points to is static.
    const TypeEntry base{type == kUnknownBaseRef ? &kUnknownBase : &kDispatchBase};
    return ComObject<TypeInformation>::Create(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(info), library_, type,
                                              base);
  }
  // Other references are plain indices; GetTypeInfo checks the range and the out pointer.
  return library_->GetTypeInfo(type, info);
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  if (!library) return E_INVALIDARG;
  if (index_ >= library_->GetTypeInfoCount()) {  // a base: in no library of ours
    *library = nullptr;
    return E_NOTIMPL;
  }
  // The caller gets a reference of its own to release.
  library_->AddRef();
  *library = library_;
  if (index) *index = index_;
  return S_OK;
}

}  // namespace

// The description is not copied and must stay valid until the library and its type infos are
// released; the owner is locked for that time.
HRESULT CreateTypeLib(const LibraryDesc& library, Module& owner, ITypeLib** out) {
  if (!out) return E_POINTER;
  return ComObject<TypeLibrary>::Create(nullptr, IID_ITypeLib, reinterpret_cast<void**>(out), library, owner);
}

}  // namespace com
