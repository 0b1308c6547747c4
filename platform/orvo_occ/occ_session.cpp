/*
 * Keeps the kernel's side of a document in one place: creation, opening and closing go through the
 * shared XCAF application, and kernel messages go to the log. The open and close functions take no
 * lock themselves, so callers hold `exchange_mutex()` around them, as `CadDocument::read` does;
 * the holder's destructor takes it on its own.
 */
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_PrinterOStream.hxx>
#include <TDocStd_Application.hxx>

#include <filesystem>

#include "occ.hpp"
#include "orvo/log/logger.hpp"

namespace orvo_occ::detail {

namespace {

/// The kernel's messages as log records; its writers print statistics and
/// its readers their checks, which belong in the log, not on stdout.
class LogPrinter : public Message_Printer {
protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity gravity) const override {
    switch (gravity) {
      case Message_Trace:
      case Message_Info: ORVO_LOG(trace) << "kernel: " << text.ToCString(); break;
      case Message_Warning: ORVO_LOG(debug) << "kernel warning: " << text.ToCString(); break;
      default: ORVO_LOG(warning) << "kernel: " << text.ToCString(); break;
    }
  }
};

Handle(TDocStd_Application) application() { return xcaf_application(); }

}  // namespace

std::mutex& exchange_mutex() {
  static std::mutex m;
  return m;
}

void route_kernel_messages() {
  // The static initialiser runs once per process, so repeated calls do not add a second printer
  // that would log each message twice.
  static const bool done = [] {
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    messenger->AddPrinter(new LogPrinter());
    return true;
  }();
  (void)done;
}

Handle(TDocStd_Document) new_xcaf_document() {
  Handle(TDocStd_Document) doc;
  application()->NewDocument("BinXCAF", doc);
  return doc;
}

void close_document(const Handle(TDocStd_Document)& doc) {
  // The test makes closing a null or already closed document a no-op.
  if (!doc.IsNull() && doc->IsOpened()) application()->Close(doc);
}

XcafHolder::~XcafHolder() {
  // This mutex is not recursive, so a thread that already holds it must not drop the last
  // reference to a holder.
  const std::lock_guard<std::mutex> lock(exchange_mutex());
  close_document(doc);
}

/// Opens a binary XCAF file the reader program saved.
Handle(TDocStd_Document) open_binary_xcaf(const std::string& path, std::string& reason) {
  Handle(TDocStd_Document) doc;
  // `true` decodes the path as UTF-8; otherwise each byte of a non-ASCII path would become its own
  // character.
  const PCDM_ReaderStatus status = application()->Open(TCollection_ExtendedString(path.c_str(), true), doc);
  if (status != PCDM_RS_OK || doc.IsNull()) {
    reason = "the reader's document cannot be opened (status " + std::to_string(static_cast<int>(status)) + ")";
    return {};
  }
  return doc;
}

}  // namespace orvo_occ::detail
