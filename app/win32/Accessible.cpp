/*
 * Gives a Win32 control an accessible object of its own for its client area. MakeAccessible builds
 * a TAccessible from the facts, keeps it with the control's previous window procedure in a record
 * stored as a window property, and subclasses the control with AccessibleProcedure. That procedure
 * answers WM_GETOBJECT for the client area with the object. On WM_NCDESTROY it removes the
 * property, disconnects and releases the object and frees the record before passing the message
 * on. Each IAccessible query is answered from a fact given for the child asked about; any other
 * query goes to the standard object the system made for the control, and once that object is gone
 * the query returns CO_E_OBJNOTCONNECTED.
 */
#include "Accessible.h"

#include <utility>

namespace {

// The key under which the control's record is stored with SetPropW and found again with GetPropW.
constexpr wchar_t kAccessibleProperty[] = L"QrpCounterPanelAccessible";

class TAccessible final : public IAccessible, public IOleWindow {
 public:
  TAccessible(HWND Control, TAccessibleFacts Facts) : FControl(Control), FFacts(std::move(Facts)) {
    // If the standard object cannot be made, FSystem stays null, and every query without a fact of
    // its own answers CO_E_OBJNOTCONNECTED from the start.
    CreateStdAccessibleObject(Control, OBJID_CLIENT, __uuidof(IAccessible),
                              reinterpret_cast<void**>(&FSystem));
  }

  // The control is gone: a screen reader that still holds the object is told so.
  void Disconnect() {
    // Dropping the facts releases the functions, which may capture the control's state. With
    // FSystem also null, every later query falls through to CO_E_OBJNOTCONNECTED.
    FFacts = {};
    if (FSystem != nullptr) {
      FSystem->Release();
      FSystem = nullptr;
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Interface, void** Object) override {
    // IUnknown, IDispatch and IAccessible all hand out the same IAccessible base, so a client that
    // compares them as identities sees one object; IOleWindow lets a client ask for the control's
    // window.
    if (Interface == __uuidof(IUnknown) || Interface == __uuidof(IDispatch) ||
        Interface == __uuidof(IAccessible)) {
      *Object = static_cast<IAccessible*>(this);
    } else if (Interface == __uuidof(IOleWindow)) {
      *Object = static_cast<IOleWindow*>(this);
    } else {
      *Object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count starts at 1, which is the reference held by the control's record; LresultFromObject
  // hands out further ones to clients.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++FReferences); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is read into a local before delete, because no member may be touched after delete
    // this.
    const long references = --FReferences;
    if (references == 0) {
      delete this;
    }
    return static_cast<ULONG>(references);
  }

  // Screen readers call the interface directly, not by dispatch.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* Count) override {
    *Count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetWindow(HWND* Window) override {
    *Window = FControl;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** Parent) override {
    return System() ? FSystem->get_accParent(Parent) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* Count) override {
    // With ItemCount given, the control is a list, and its children are its entries: three entries
    // answer 3 whatever the system object would count.
    if (FFacts.ItemCount) {
      *Count = FFacts.ItemCount();
      return S_OK;
    }
    return System() ? FSystem->get_accChildCount(Count) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT Child, IDispatch** Object) override {
    // An entry is no object of its own: its facts are asked of the list by its child id.
    if (Item(Child) != 0) {
      *Object = nullptr;
      // S_FALSE with a null object tells the client that the child is a simple element whose
      // properties are asked of this object by child id.
      return S_FALSE;
    }
    return System() ? FSystem->get_accChild(Child, Object) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT Child, BSTR* Name) override {
    return Text(Child, FFacts.Name, FFacts.ItemName, &IAccessible::get_accName, Name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT Child, BSTR* Value) override {
    // There is no per-entry value fact, so an entry's value always comes from the system object.
    return Text(Child, FFacts.Value, nullptr, &IAccessible::get_accValue, Value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT Child, BSTR* Description) override {
    return Text(Child, FFacts.Description, FFacts.ItemDescription, &IAccessible::get_accDescription,
                Description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT Child, VARIANT* Role) override {
    const long item = Item(Child);
    // An entry always gets ItemRole, which is a list item unless set otherwise. The control itself
    // gets Role when it is nonzero. A role of 0 leaves the answer to the system object.
    const long role = item != 0 ? FFacts.ItemRole : IsSelf(Child) ? FFacts.Role : 0;
    if (role != 0) {
      Role->vt = VT_I4;
      Role->lVal = role;
      return S_OK;
    }
    return System() ? FSystem->get_accRole(Child, Role) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT Child, VARIANT* State) override {
    const long item = Item(Child);
    if ((item != 0 && FFacts.ItemState) || (IsSelf(Child) && FFacts.State)) {
      State->vt = VT_I4;
      // The invisible flag is ORed in while the control is hidden: an entry state of
      // STATE_SYSTEM_SELECTED (0x2) on a hidden control reads 0x2 | 0x8000.
      State->lVal = (item != 0 ? FFacts.ItemState(item) : FFacts.State()) |
                    (IsWindowVisible(FControl) ? 0 : STATE_SYSTEM_INVISIBLE);
      return S_OK;
    }
    return System() ? FSystem->get_accState(Child, State) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT Child, BSTR* Help) override {
    return System() ? FSystem->get_accHelp(Child, Help) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* File, VARIANT Child, long* Topic) override {
    return System() ? FSystem->get_accHelpTopic(File, Child, Topic) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT Child, BSTR* Shortcut) override {
    return System() ? FSystem->get_accKeyboardShortcut(Child, Shortcut) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* Focus) override {
    return System() ? FSystem->get_accFocus(Focus) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* Selection) override {
    return System() ? FSystem->get_accSelection(Selection) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT Child, BSTR* Action) override {
    // The default action is reported only for the control itself, and only while DoDefaultAction
    // is set; its name is DefaultAction, even when that is empty.
    if (IsSelf(Child) && FFacts.DoDefaultAction) {
      *Action = SysAllocString(FFacts.DefaultAction.c_str());
      return S_OK;
    }
    return System() ? FSystem->get_accDefaultAction(Child, Action) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accSelect(long Flags, VARIANT Child) override {
    return System() ? FSystem->accSelect(Flags, Child) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* Left, long* Top, long* Width, long* Height,
                                        VARIANT Child) override {
    if (const long item = Item(Child); item != 0 && FFacts.ItemBounds) {
      // ItemBounds gives screen edges, and they are turned into a position and a size: {10, 20,
      // 110, 40} gives left 10, top 20, width 100, height 20.
      const RECT bounds = FFacts.ItemBounds(item);
      *Left = bounds.left;
      *Top = bounds.top;
      *Width = bounds.right - bounds.left;
      *Height = bounds.bottom - bounds.top;
      return S_OK;
    }
    return System() ? FSystem->accLocation(Left, Top, Width, Height, Child) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long Direction, VARIANT Start, VARIANT* End) override {
    return System() ? FSystem->accNavigate(Direction, Start, End) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long Left, long Top, VARIANT* Child) override {
    return System() ? FSystem->accHitTest(Left, Top, Child) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT Child) override {
    if (IsSelf(Child) && FFacts.DoDefaultAction) {
      FFacts.DoDefaultAction();
      return S_OK;
    }
    return System() ? FSystem->accDoDefaultAction(Child) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so that only Release, when the count reaches zero, destroys the object.
  ~TAccessible() { Disconnect(); }

  bool System() const { return FSystem != nullptr; }
  static bool IsSelf(const VARIANT& Child) {
    return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF;
  }
  // The list entry Child names, or 0.
  long Item(const VARIANT& Child) const {
    // Only a VT_I4 id from 1 to ItemCount names an entry. CHILDID_SELF (0), ids out of range, and
    // every id when there is no list give 0, so these are answered as the control itself or by the
    // system object.
    return FFacts.ItemCount && Child.vt == VT_I4 && Child.lVal >= 1 &&
                   Child.lVal <= FFacts.ItemCount()
               ? Child.lVal
               : 0;
  }
  // OfSystem picks which getter of the system object answers when neither fact applies. The order
  // is the entry's fact, then the control's own fact, then the system object.
  HRESULT Text(const VARIANT& Child, const std::function<std::wstring()>& OfSelf,
               const std::function<std::wstring(long)>& OfItem,
               HRESULT (STDMETHODCALLTYPE IAccessible::*OfSystem)(VARIANT, BSTR*), BSTR* Text) {
    const long item = Item(Child);
    if (item != 0 && OfItem) {
      *Text = SysAllocString(OfItem(item).c_str());
      return S_OK;
    }
    if (IsSelf(Child) && OfSelf) {
      *Text = SysAllocString(OfSelf().c_str());
      return S_OK;
    }
    return System() ? (FSystem->*OfSystem)(Child, Text) : CO_E_OBJNOTCONNECTED;
  }

  long FReferences = 1;
  HWND FControl;
  TAccessibleFacts FFacts;
  IAccessible* FSystem = nullptr;
};

// Stored on the control's window: the window procedure that was replaced, and the object that owns
// one reference.
struct TAccessibleControl {
  WNDPROC Procedure;
  TAccessible* Object;
};

LRESULT CALLBACK AccessibleProcedure(HWND Control, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* control = static_cast<TAccessibleControl*>(GetPropW(Control, kAccessibleProperty));
  // Only the low 32 bits of LParam are compared: OBJID_CLIENT is a negative LONG, and a 64-bit
  // LPARAM need not carry it sign-extended.
  if (Message == WM_GETOBJECT && static_cast<LONG>(LParam) == OBJID_CLIENT) {
    return LresultFromObject(__uuidof(IAccessible), WParam,
                             static_cast<IAccessible*>(control->Object));
  }
  // Read before the record is freed below, so that the destroy message still reaches the control's
  // own procedure.
  const WNDPROC procedure = control->Procedure;
  if (Message == WM_NCDESTROY) {
    RemovePropW(Control, kAccessibleProperty);
    // Disconnected before the release. A screen reader that still holds references keeps the
    // object alive, but it then answers as not connected instead of reaching a destroyed window.
    control->Object->Disconnect();
    control->Object->Release();
    delete control;
  }
  return CallWindowProcW(procedure, Control, Message, WParam, LParam);
}

}  // namespace

void MakeAccessible(HWND Control, TAccessibleFacts Facts) {
  auto* control = new TAccessibleControl{nullptr, new TAccessible(Control, std::move(Facts))};
  // The property is set before the window procedure is swapped, so that AccessibleProcedure finds
  // the record on the first message it gets.
  SetPropW(Control, kAccessibleProperty, control);
  // Subclassed the way every comctl32 version allows (SetWindowSubclass is named only in 6).
  control->Procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AccessibleProcedure)));
}

void AccessibleChanged(HWND Control, DWORD Event) {
  // The event names the client area object itself, not a child, so a screen reader asks it again
  // for whatever changed.
  NotifyWinEvent(Event, Control, OBJID_CLIENT, CHILDID_SELF);
}
