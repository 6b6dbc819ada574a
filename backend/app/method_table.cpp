// Every method the page can call, by object, with its parameters in calling
// order. The parameter types are the declaration: the dispatcher converts
// each argument to them and rejects a call that does not fit.
#include "app/application.h"

#include "backup/document_restore.h"
#include "platform/system.h"

namespace pelmora {

namespace {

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

void Application::bind_methods() {
  Dispatcher& d = dispatcher_;
  auto& m = models_;

  // ---- ModelsCollection: records -------------------------------------------------
  const std::string M = "ModelsCollection";
  d.bind(M, "ListCategories", [&m] { return m.ListCategories(); });
  d.bind(M, "CreateCategory", [&m](std::string name, std::string description, RawJson data) {
    return m.CreateCategory(name, description, data);
  });
  d.bind(M, "UpdateCategory", [&m](Id id, std::string name, std::string description, RawJson data) {
    return m.UpdateCategory(id, name, description, data);
  });
  d.bind(M, "DeleteCategory", [&m](Id id) { return m.DeleteCategory(id); });
  d.bind(M, "ListProducts", [&m] { return m.ListProducts(); });
  d.bind(M, "CreateProduct", [&m](std::string name, std::string description, Id category, RawJson data) {
    return m.CreateProduct(name, description, category, data);
  });
  d.bind(M, "UpdateProduct", [&m](Id id, std::string name, std::string description, Id category, RawJson data) {
    return m.UpdateProduct(id, name, description, category, data);
  });
  d.bind(M, "DeleteProduct", [&m](Id id) { return m.DeleteProduct(id); });
  d.bind(M, "ListInvoices",
         [&m](std::string paid, std::string from, std::string to) { return m.ListInvoices(paid, from, to); });
  d.bind(M, "ListInvoicesPage", [&m](std::string paid, std::string from, std::string to, Id offset, Id limit) {
    return m.ListInvoicesPage(paid, from, to, offset, limit);
  });
  d.bind(M, "CountInvoices", [&m] { return m.CountInvoices(); });
  d.bind(M, "HighestInvoiceNumber", [&m](std::string prefix) { return m.HighestInvoiceNumber(prefix); });
  // A saved bill may be due a backup set (every 30 minutes while billing).
  auto& backups = backups_;
  auto noted = [&backups](Status s) {
    if (s.ok()) backups.bill_saved();
    return s;
  };
  d.bind(M, "CreateInvoice", [&m, noted](std::string name, std::string address, double total, bool paid, RawJson data) {
    return noted(m.CreateInvoice(name, address, total, paid, data));
  });
  d.bind(M, "UpdateInvoice",
         [&m, noted](Id id, std::string name, std::string address, double total, bool paid, RawJson data) {
           return noted(m.UpdateInvoice(id, name, address, total, paid, data));
         });
  d.bind(M, "DeleteInvoice", [&m, noted](Id id) { return noted(m.DeleteInvoice(id)); });

  // ---- ReportsCollection: summaries of the stored bills ---------------------------
  const std::string Rp = "ReportsCollection";
  auto& reports = reports_;
  d.bind(Rp, "TaxSummary", [&reports](std::string from, std::string to) { return reports.TaxSummary(from, to); });
  d.bind(Rp, "DayEnd", [&reports](std::string from, std::string to) { return reports.DayEnd(from, to); });
  d.bind(Rp, "SalesSummary", [&reports](std::string from, std::string to) { return reports.SalesSummary(from, to); });

  // ---- UtilsCollection: sealed settings, printing ----------------------------------
  const std::string U = "UtilsCollection";
  auto& store = store_;
  auto& printing = printing_;
  d.bind(U, "ReadJson", [&store](std::string name) { return store.ReadJson(name); });
  d.bind(U, "WriteJson", [&store](std::string name, RawJson document) { return store.WriteJson(name, document); });
  d.bind(U, "StartJsonAfresh", [&store](std::string name) { return store.StartJsonAfresh(name); });
  d.bind(U, "RestoreJsonFromBackup", [&store, dir = backups_.backups_dir()](std::string name) {
    return backup::restore_document(dir, store, name);
  });
  d.bind(U, "PrintReceipt", [&printing](Bytes data) { return printing.PrintReceipt(data); });
  d.bind(U, "WindowsGetPrinterNames", [&printing] { return printing.WindowsGetPrinterNames(); });
  d.bind(U, "WindowsPrintReceipt",
         [&printing](Bytes data, std::string printer) { return printing.WindowsPrintReceipt(data, printer); });

  // ---- App: CSV, files --------------------------------------------------------------
  const std::string A = "App";
  auto& csv = csv_;
  auto& files = files_;
  d.bind(A, "ExportCSVFile",
         [&csv](std::vector<std::string> headers, std::vector<std::vector<std::string>> rows, std::string name) {
           return csv.ExportCSVFile(headers, rows, name);
         });
  d.bind(A, "ExportCSVBegin",
         [&csv](std::vector<std::string> headers, std::string name) { return csv.ExportCSVBegin(headers, name); });
  d.bind(A, "ExportCSVAppend",
         [&csv](Id id, std::vector<std::vector<std::string>> rows) { return csv.ExportCSVAppend(id, rows); });
  d.bind(A, "ExportCSVEnd", [&csv](Id id, bool keep) { return csv.ExportCSVEnd(id, keep); });
  d.bind(A, "ImportCategoryCSV", [&csv] { csv.ImportCategoryCSV(); });
  d.bind(A, "ImportProductCSV", [&csv] { return csv.ImportProductCSV(); });
  d.bind(A, "UpdateMultipleProducts",
         [&csv](std::vector<ProductUpdate> updates) { csv.UpdateMultipleProducts(updates); });
  d.bind(A, "PreviewCategoryCSV", [&csv] { return csv.PreviewCategoryCSV(); });
  d.bind(A, "PreviewProductCSV", [&csv] { return csv.PreviewProductCSV(); });
  d.bind(A, "CommitCSVImport", [&csv](Id id) { return csv.CommitCSVImport(id); });
  d.bind(A, "CSVImportProgress", [&csv] { return csv.CSVImportProgress(); });
  d.bind(A, "ExportCategoryCSV", [&csv] { return csv.ExportCategoryCSV(); });
  d.bind(A, "ExportProductCSV", [&csv] { return csv.ExportProductCSV(); });
  d.bind(A, "UploadFile", [&files] { return files.UploadFile(); });
  d.bind(A, "SaveFile", [&files](Bytes data, std::string name) { return files.SaveFile(data, name); });
  d.bind(A, "ListBackups", [&backups] { return backups.ListBackups(); });
  d.bind(A, "CreateBackup", [&backups] { return backups.CreateBackup(); });
  d.bind(A, "RestoreBackup", [&backups](std::string id) { return backups.RestoreBackup(id); });
  d.bind(A, "BackupProgress", [&backups] { return backups.BackupProgress(); });
  d.bind(A, "GetBackupFolder", [&backups] { return backups.GetBackupFolder(); });
  d.bind(A, "SetBackupFolder", [&backups](std::string path) { return backups.SetBackupFolder(path); });

  // ---- runtime: shell functions -------------------------------------------------
  const std::string R = "runtime";
  auto& shell = shell_;
  d.bind(R, "Environment", [] { return environment(); });
  d.bind(R, "WindowFullscreen", [&shell] { shell.fullscreen(); });
  d.bind(R, "WindowUnfullscreen", [&shell] { shell.unfullscreen(); });
}

}  // namespace pelmora
