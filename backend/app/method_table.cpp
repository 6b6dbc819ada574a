// Every method the page can call, by object, each the member function of the
// service that does it. Its parameter types are the declaration: the
// dispatcher converts each argument to them and rejects a call that does not
// fit. A new method is a public member of its service and one line here (and
// its wrapper in the page's src/shared/backend.js).
#include "app/application.h"
#include "platform/system.h"

namespace pelmora {

namespace {

// Builds the JSON object by hand: buildType is production when NDEBUG is defined and dev
// otherwise. platform and arch come from the platform layer, each passed through json::quote.
RawJson environment() {
  std::string arch = platform::machine_arch();
#ifdef NDEBUG
  const char* build = "production";
#else
  const char* build = "dev";
#endif
  return RawJson{"{\"buildType\":" + json::quote(build) + ",\"platform\":" + json::quote(platform::platform_name()) +
                 ",\"arch\":" + json::quote(arch) + "}"};
}

}  // namespace

// Each bind stores a handler under "object.method". Binding the same key again replaces the
// earlier entry. The handlers hold pointers to this Application's members, so dispatcher_ must not
// be used after they are gone.
void Application::bind_methods() {
  Dispatcher& d = dispatcher_;

  // ---- ModelsCollection: records -------------------------------------------------
  // A saved bill may be due a backup set (every 30 minutes while billing).
  models_.on_bill_saved([this] { backups_.bill_saved(); });
  using Models = ModelsCollection;
  // Both ModelsCollection and BillsCollection report saved bills to backups_.bill_saved. That
  // starts a backup job only when 30 minutes have passed since the last set, or when the clock was
  // put back.
  const std::string M = "ModelsCollection";
  // What each method accepts is the parameter list of the member function named here. A call whose
  // argument count or types do not match is rejected before it runs.
  d.bind(M, "ListCategories", &Models::ListCategories, &models_);
  d.bind(M, "CreateCategory", &Models::CreateCategory, &models_);
  d.bind(M, "UpdateCategory", &Models::UpdateCategory, &models_);
  d.bind(M, "DeleteCategory", &Models::DeleteCategory, &models_);
  d.bind(M, "ListProducts", &Models::ListProducts, &models_);
  d.bind(M, "CreateProduct", &Models::CreateProduct, &models_);
  d.bind(M, "UpdateProduct", &Models::UpdateProduct, &models_);
  d.bind(M, "DeleteProduct", &Models::DeleteProduct, &models_);
  d.bind(M, "ListInvoices", &Models::ListInvoices, &models_);
  d.bind(M, "ListInvoicesPage", &Models::ListInvoicesPage, &models_);
  d.bind(M, "CountInvoices", &Models::CountInvoices, &models_);
  d.bind(M, "HighestInvoiceNumber", &Models::HighestInvoiceNumber, &models_);
  d.bind(M, "CreateInvoice", &Models::CreateInvoice, &models_);
  d.bind(M, "UpdateInvoice", &Models::UpdateInvoice, &models_);
  d.bind(M, "DeleteInvoice", &Models::DeleteInvoice, &models_);

  // ---- BillsCollection: a bill's life at the counter and the tables ------------------
  bills_.on_bill_saved([this] { backups_.bill_saved(); });
  const std::string B = "BillsCollection";
  // The page object name is the string key, not the C++ class, so renaming a class here leaves the
  // page's calls unchanged.
  d.bind(B, "SetNumbering", &BillsCollection::SetNumbering, &bills_);
  d.bind(B, "OpenBill", &BillsCollection::OpenBill, &bills_);
  d.bind(B, "SaveBill", &BillsCollection::SaveBill, &bills_);
  d.bind(B, "GetBill", &BillsCollection::GetBill, &bills_);
  d.bind(B, "ListOpenBills", &BillsCollection::ListOpenBills, &bills_);
  d.bind(B, "SendRound", &BillsCollection::SendRound, &bills_);
  d.bind(B, "CancelLine", &BillsCollection::CancelLine, &bills_);
  d.bind(B, "MoveBill", &BillsCollection::MoveBill, &bills_);
  d.bind(B, "MergeBill", &BillsCollection::MergeBill, &bills_);
  d.bind(B, "PrintBill", &BillsCollection::PrintBill, &bills_);
  d.bind(B, "SettleBill", &BillsCollection::SettleBill, &bills_);
  d.bind(B, "CancelBill", &BillsCollection::CancelBill, &bills_);
  d.bind(B, "NextKotNumber", &BillsCollection::NextKotNumber, &bills_);
  d.bind(B, "ResetKot", &BillsCollection::ResetKot, &bills_);
  d.bind(B, "AdoptKotCounter", &BillsCollection::AdoptKotCounter, &bills_);
  d.bind(B, "SetKotDaily", &BillsCollection::SetKotDaily, &bills_);

  // ---- ReportsCollection: summaries of the stored bills ---------------------------
  const std::string Rp = "ReportsCollection";
  d.bind(Rp, "TaxSummary", &ReportsCollection::TaxSummary, &reports_);
  d.bind(Rp, "DayEnd", &ReportsCollection::DayEnd, &reports_);
  d.bind(Rp, "SalesSummary", &ReportsCollection::SalesSummary, &reports_);

  // ---- UtilsCollection: sealed settings, printing ----------------------------------
  const std::string U = "UtilsCollection";
  // UtilsCollection is spread over store_, backups_ and printing_. RestoreJsonFromBackup goes
  // through backups_, which restores a sealed document by name from the backups folder.
  d.bind(U, "ReadJson", &SealedStore::ReadJson, &store_);
  d.bind(U, "WriteJson", &SealedStore::WriteJson, &store_);
  d.bind(U, "StartJsonAfresh", &SealedStore::StartJsonAfresh, &store_);
  d.bind(U, "RestoreJsonFromBackup", &backup::BackupService::RestoreJsonFromBackup, &backups_);
  d.bind(U, "PrintReceipt", &PrintServices::PrintReceipt, &printing_);
  d.bind(U, "WindowsGetPrinterNames", &PrintServices::WindowsGetPrinterNames, &printing_);
  // This is the same member function the constructor's SystemTransport lambda calls for printers_.
  d.bind(U, "WindowsPrintReceipt", &PrintServices::WindowsPrintReceipt, &printing_);

  // ---- UtilsCollection: the restaurant's printers and their queues ---------------------
  using Queues = printing::PrintQueues;
  // These run on printers_, whose spooler path goes through printing_.
  d.bind(U, "ListPrinters", &Queues::ListPrinters, &printers_);
  d.bind(U, "SavePrinters", &Queues::SavePrinters, &printers_);
  d.bind(U, "AdoptPrinterChoice", &Queues::AdoptPrinterChoice, &printers_);
  d.bind(U, "ListPrinterDevices", &Queues::ListPrinterDevices, &printers_);
  d.bind(U, "TestPrinter", &Queues::TestPrinter, &printers_);
  d.bind(U, "PrintTicket", &Queues::PrintTicket, &printers_);
  d.bind(U, "ListWaitingTickets", &Queues::ListWaitingTickets, &printers_);
  d.bind(U, "RetryTicket", &Queues::RetryTicket, &printers_);
  d.bind(U, "MoveTicket", &Queues::MoveTicket, &printers_);
  d.bind(U, "DiscardTicket", &Queues::DiscardTicket, &printers_);
  d.bind(U, "RouteKitchenRound", &Queues::RouteKitchenRound, &printers_);

  // ---- App: CSV, files, backups -----------------------------------------------------
  const std::string A = "App";
  d.bind(A, "ExportCSVFile", &CsvServices::ExportCSVFile, &csv_);
  // Begin, Append and End arrive as separate page calls. The dispatcher keeps nothing between
  // calls, so any state linking them lives in csv_.
  d.bind(A, "ExportCSVBegin", &CsvServices::ExportCSVBegin, &csv_);
  d.bind(A, "ExportCSVAppend", &CsvServices::ExportCSVAppend, &csv_);
  d.bind(A, "ExportCSVEnd", &CsvServices::ExportCSVEnd, &csv_);
  d.bind(A, "ImportCategoryCSV", &CsvServices::ImportCategoryCSV, &csv_);
  d.bind(A, "ImportProductCSV", &CsvServices::ImportProductCSV, &csv_);
  d.bind(A, "UpdateMultipleProducts", &CsvServices::UpdateMultipleProducts, &csv_);
  d.bind(A, "PreviewCategoryCSV", &CsvServices::PreviewCategoryCSV, &csv_);
  d.bind(A, "PreviewProductCSV", &CsvServices::PreviewProductCSV, &csv_);
  d.bind(A, "CommitCSVImport", &CsvServices::CommitCSVImport, &csv_);
  d.bind(A, "CSVImportProgress", &CsvServices::CSVImportProgress, &csv_);
  d.bind(A, "ExportCategoryCSV", &CsvServices::ExportCategoryCSV, &csv_);
  d.bind(A, "ExportProductCSV", &CsvServices::ExportProductCSV, &csv_);
  d.bind(A, "UploadFile", &FileServices::UploadFile, &files_);
  d.bind(A, "SaveFile", &FileServices::SaveFile, &files_);
  using Backups = backup::BackupService;
  d.bind(A, "ListBackups", &Backups::ListBackups, &backups_);
  // CreateBackup and RestoreBackup return once the worker thread has started, and the page polls
  // BackupProgress. A second job started while one runs is refused with an error.
  d.bind(A, "CreateBackup", &Backups::CreateBackup, &backups_);
  d.bind(A, "RestoreBackup", &Backups::RestoreBackup, &backups_);
  d.bind(A, "BackupProgress", &Backups::BackupProgress, &backups_);
  d.bind(A, "GetBackupFolder", &Backups::GetBackupFolder, &backups_);
  // SetBackupFolder refuses a path that is not a directory, the backups folder itself, or a path
  // inside the data folder; an empty path clears the choice.
  d.bind(A, "SetBackupFolder", &Backups::SetBackupFolder, &backups_);
  // behind is true when the newest bill or backup is more than 300 seconds after now. Example: now
  // 1000 and newest 1400 gives 400, so behind.
  d.bind(A, "ClockCheck", &Backups::ClockCheck, &backups_);

  // ---- runtime: shell functions -------------------------------------------------
  const std::string R = "runtime";
  // environment is a free function with no parameters, so it is bound through the plain-callable
  // overload. Any call that passes arguments fails the count check.
  d.bind(R, "Environment", &environment);
  // These Shell methods return void, so methods() records them as answering with no value, and
  // their reply result stays null.
  d.bind(R, "WindowFullscreen", &Shell::fullscreen, &shell_);
  d.bind(R, "WindowUnfullscreen", &Shell::unfullscreen, &shell_);
}

}  // namespace pelmora
