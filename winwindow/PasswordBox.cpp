/*
 * Shows a modal box asking for a secret key's password and returns it as UTF-8 in a TSecretBytes.
 * AskPasswordBox builds an empty dialog template and passes a TBoxState through
 * DialogBoxIndirectParamW. On WM_INITDIALOG, BoxProcedure stores that state in DWLP_USER, and
 * CreateControls makes and places the controls at the given DPI. On OK, TakePassword converts the
 * field's text into the password and wipes the field and its buffer; on Cancel the field is
 * cleared and the password stays empty.
 */
#include "PasswordBox.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "MinisignKey.h"
#include "PasswordBoxTexts.h"
#include "WideText.h"

namespace {

enum TControlId : int { kPromptText = 201, kKeyFileText, kPasswordField };

// Lives on AskPasswordBox's stack for the whole modal loop; Password points at the caller's
// buffer.
struct TBoxState {
  HFONT Font;
  unsigned Dpi;
  std::wstring KeyFile;
  TSecretBytes* Password;
};

// Rounds down like the main window: at 144 DPI, 75 pixels become 112.
int Scaled(const TBoxState& state, int pixels) {
  return int(int64_t(pixels) * state.Dpi / 96);
}

HWND AddControl(HWND box, const TBoxState& state, DWORD exStyle, const wchar_t* kind, const wchar_t* text,
                DWORD style, int id, int left, int top, int width, int height) {
  HWND control = CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, Scaled(state, left),
                                 Scaled(state, top), Scaled(state, width), Scaled(state, height), box,
                                 HMENU(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, WPARAM(state.Font), FALSE);
  return control;
}

// Lays the box out at 96 DPI scaled to the owner's: the prompt, the key file, the field, the
// two buttons; the box centred on its owner.
void CreateControls(HWND box, const TBoxState& state) {
  SetWindowTextW(box, Widened(kPasswordBoxTitle).c_str());
  // Two labels of one line each: a static control with SS_PATHELLIPSIS draws a line break as boxes.
  AddControl(box, state, 0, L"STATIC", Widened(kPasswordBoxPrompt).c_str(), SS_LEFT | SS_NOPREFIX,
             kPromptText, 12, 10, 376, 18);
  AddControl(box, state, 0, L"STATIC", state.KeyFile.c_str(), SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
             kKeyFileText, 12, 30, 376, 18);
  HWND field = AddControl(box, state, WS_EX_CLIENTEDGE, L"EDIT", L"",
                          WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, kPasswordField, 12, 54, 376, 23);
  // The limit counts UTF-16 units, not bytes, so TakePassword still checks the converted length
  // against the password's capacity.
  SendMessageW(field, EM_LIMITTEXT, kMaxPasswordBytes, 0);
  AddControl(box, state, 0, L"BUTTON", Widened(kPasswordBoxOk).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
             232, 88, 75, 25);
  AddControl(box, state, 0, L"BUTTON", Widened(kPasswordBoxCancel).c_str(), WS_TABSTOP | BS_PUSHBUTTON,
             IDCANCEL, 313, 88, 75, 25);

  RECT frame = {0, 0, Scaled(state, 400), Scaled(state, 123)};
  AdjustWindowRectExForDpi(&frame, DWORD(GetWindowLongPtrW(box, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(box, GWL_EXSTYLE)), state.Dpi);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT around;
  HWND owner = GetWindow(box, GW_OWNER);
  // Without an owner, or when its rectangle cannot be read, the box is centred on the work area
  // instead.
  if (owner == nullptr || !GetWindowRect(owner, &around))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  SetWindowPos(box, nullptr, around.left + (around.right - around.left - width) / 2,
               around.top + (around.bottom - around.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetFocus(field);
}

// The field's text as UTF-8 into the password; the field and every copy made here are wiped.
void TakePassword(HWND box, TSecretBytes& password) {
  HWND field = GetDlgItem(box, kPasswordField);
  // One unit more than the field allows, for the terminating null that GetWindowTextW writes.
  std::vector<wchar_t> typed(kMaxPasswordBytes + 1, L'\0');
  const int length = GetWindowTextW(field, typed.data(), int(typed.size()));
  SetWindowTextW(field, L"");
  const int needed = WideCharToMultiByte(CP_UTF8, 0, typed.data(), length, nullptr, 0, nullptr, nullptr);
  size_t size = 0;
  // An empty field, a failed conversion or a text longer than the password's capacity all leave
  // size 0, so the password comes back empty even though the box reports OK.
  if (length > 0 && needed > 0 && size_t(needed) <= password.Capacity())
    size = size_t(WideCharToMultiByte(CP_UTF8, 0, typed.data(), length,
                                      reinterpret_cast<char*>(password.Data()), needed, nullptr, nullptr));
  password.SetSize(size);
  SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
}

INT_PTR CALLBACK BoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages before WM_INITDIALOG; only WM_COMMAND, which arrives after it, reads the
  // state.
  auto* state = reinterpret_cast<TBoxState*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(box, DWLP_USER, lParam);
      CreateControls(box, *reinterpret_cast<TBoxState*>(lParam));
      // FALSE keeps the dialog manager from moving the focus away from the field that
      // CreateControls focused.
      return FALSE;  // the focus is set: the field
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        TakePassword(box, *state->Password);
        EndDialog(box, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        SetDlgItemTextW(box, kPasswordField, L"");
        EndDialog(box, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

bool AskPasswordBox(HWND__* owner, HFONT__* font, unsigned dpi, const std::wstring& keyFile,
                    TSecretBytes& password) {
  // An empty template: a captioned modal box whose controls WM_INITDIALOG creates.
  struct alignas(4) TTemplate {
    DLGTEMPLATE Header;
    WORD Menu, Class, Title;
  } boxTemplate = {};
  boxTemplate.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
  boxTemplate.Header.cx = 200;
  boxTemplate.Header.cy = 60;
  // A dpi of 0 falls back to 96.
  TBoxState state = {font, dpi != 0 ? dpi : 96, keyFile, &password};
  // Cleared first, so a box closed any way but OK, or one that fails to open, leaves no password.
  password.SetSize(0);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &boxTemplate.Header, owner,
                                                 BoxProcedure, LPARAM(&state));
  return result == IDOK;
}
