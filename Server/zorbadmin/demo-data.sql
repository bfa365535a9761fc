-- The small helpdesk of a demonstration database (zorbadmin demo-db). It runs
-- after the administrator "admin" (USER_INT 1) was created and before the
-- record GUIDs are filled in. Dates are relative to today, so the statistics
-- show something on the day the database is made. Owner, assignee and
-- escalation types: 0 a user, 1 a department.

INSERT INTO DEPARTMENTS (DEPARTMENT_INT, DEPARTMENT_NAME) VALUES
  (1, 'Support'),
  (2, 'Sales'),
  (3, 'Development');

UPDATE USERS SET OPNAME = 'Administrator', DEPARTMENT_INT = 1, OPTITLE = 'Helpdesk administrator'
  WHERE USER_INT = 1;

-- The other users have no password yet: an administrator sets theirs.
INSERT INTO USERS (USER_INT, OPERID, OPNAME, DEPARTMENT_INT, OPTITLE, OPEMAIL, OPEXT, OPON,
                   SUPERVISOR, SUPER_USER, USERACTIVE) VALUES
  (2, 'jmiller', 'Jane Miller', 1, 'Support lead', 'jane.miller@example.com', '201', 1, 1, 0, 1),
  (3, 'rgarcia', 'Ravi Garcia', 1, 'Support engineer', 'ravi.garcia@example.com', '202', 1, 0, 0, 1),
  (4, 'kchen', 'Kim Chen', 2, 'Account manager', 'kim.chen@example.com', '301', 0, 0, 0, 1),
  (5, 'tnovak', 'Tomas Novak', 3, 'Developer', 'tomas.novak@example.com', '401', 1, 0, 0, 1);

INSERT INTO PRIORITIES (PRIORITY_INT, PRIORITY_NAME, IMPORTANCE, HIGH_TEXT, HIGH_BACK,
                        NORMAL_TEXT, NORMAL_BACK, ESCALATE_TYPE, ESCALATE_USER_DEPT_INT) VALUES
  (1, 'Low', 1, 0, 16777215, 0, 16777215, NULL, NULL),
  (2, 'Normal', 5, 0, 16777215, 0, 16777215, NULL, NULL),
  (3, 'High', 8, 16777215, 33023, 0, 16777215, 1, 1),
  (4, 'Urgent', 9, 16777215, 255, 0, 65535, 0, 2),
  (5, 'Unused', 0, 0, 16777215, 0, 16777215, NULL, NULL);

INSERT INTO CATEGORIES (CATEGORY_INT, NAME) VALUES
  (1, 'Hardware'),
  (2, 'Software'),
  (3, 'Services');

INSERT INTO PRODUCTS (PRODUCT_INT, NAME, CATEGORY_INT) VALUES
  (1, 'Desk Terminal T2', 1),
  (2, 'Helpdesk Server', 2),
  (3, 'Support Plan', 3);

INSERT INTO CONTACTS (CONTACT_INT, CONTACT_NAME, FIRSTNAME, LASTNAME, COMPANY_NAME, TITLE,
                      ADDRESS1, CITY, STATE, POSTALCODE, COUNTRY, PHONE, EMAIL, PRODUCT_INT,
                      CATEGORY_INT, CREATED_ON, CREATED_BY, MODIFIED_ON, MODIFIED_BY, NOTES) VALUES
  (1, 'Alice Brown', 'Alice', 'Brown', 'Northwind Traders', 'IT manager', '12 Harbour Road',
   'Portsmouth', 'NH', '03801', 'USA', '+1 603 555 0101', 'alice.brown@example.com', 2, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-40 days'), 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-3 days'), 2, 'Prefers email.'),
  (2, 'Bruno Costa', 'Bruno', 'Costa', 'Costa Logistica', 'Operations', 'Rua Augusta 88',
   'Lisbon', '', '1100-053', 'Portugal', '+351 21 555 0102', 'bruno@example.com', 1, 1,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-30 days'), 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-30 days'), 3, NULL),
  (3, 'Chloe Dubois', 'Chloe', 'Dubois', 'Atelier Dubois', 'Owner', '5 rue des Lilas', 'Lyon', '',
   '69003', 'France', '+33 4 55 50 10 3', 'chloe@example.com', 3, 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-20 days'), 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 3, 'Contract renewal due.'),
  (4, 'Daniel Eriksson', 'Daniel', 'Eriksson', 'Nordlys AB', 'Administrator', 'Storgatan 4',
   'Uppsala', '', '753 20', 'Sweden', '+46 18 555 01 04', 'daniel@example.com', 2, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-12 days'), 4,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-12 days'), 4, NULL),
  (5, 'Emma Fischer', 'Emma', 'Fischer', 'Northwind Traders', 'Accountant', '12 Harbour Road',
   'Portsmouth', 'NH', '03801', 'USA', '+1 603 555 0105', 'emma.fischer@example.com', 2, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-5 days'), 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-5 days'), 2, NULL);

INSERT INTO CONTRACTS (CONTRACT_INT, CONTACT_INT, ACTIVE, START_DATE, END_DATE, APPLIED_DATE,
                       UNITS_PURCHASED, UNITS_USED, TYPE_INT, CREATED_BY, MODIFIED_BY) VALUES
  (1, 1, 1, date('now', 'localtime', '-200 days'), date('now', 'localtime', '+165 days'),
   date('now', 'localtime', '-200 days'), 40, 12.5, 1, 4, 4),
  (2, 3, 1, date('now', 'localtime', '-350 days'), date('now', 'localtime', '+15 days'),
   date('now', 'localtime', '-350 days'), 10, 9, 1, 4, 4),
  (3, 4, 0, date('now', 'localtime', '-800 days'), date('now', 'localtime', '-435 days'),
   date('now', 'localtime', '-800 days'), 20, 20, 2, 4, 4);

-- Inquiry states: below 4 open (3 scheduled), 4 waiting, 5 and above finished.
INSERT INTO INQUIRIES (INQUIRY_INT, NUMBER, CONTACT_NAME, CONTACT_COMPANY, CONTACT_PHONE,
                       CONTACT_EMAIL, CONTRACT_INT, PRIORITY_INT, START_DATE, START_USER_INT,
                       ASSIGNED_TYPE, ASSIGNED_USERDEPT_INT, CATEGORY_INT, PRODUCT_INT,
                       DESCRIPTION, STATUS, INQUIRY_STATE, FINISHED, USER_FLAG,
                       LAST_MODIFIED_ON, LAST_MODIFIED_BY, DUE_DATE, SCHEDULED_DATETIME,
                       CREATED_ON, BILLABLE) VALUES
  (1, 'INQ-1001', 'Alice Brown', 'Northwind Traders', '+1 603 555 0101', 'alice.brown@example.com',
   1, 3, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 2, 0, 3, 2, 2,
   'Server does not start after the update', 'Open', 1, 0, 16,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '+1 days'), NULL,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 1),
  (2, 'INQ-1002', 'Bruno Costa', 'Costa Logistica', '+351 21 555 0102', 'bruno@example.com',
   NULL, 2, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-2 days'), 3, 0, 3, 1, 1,
   'Terminal screen flickers', 'Scheduled', 3, 0, 0,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '+3 days'),
   strftime('%Y-%m-%d 10:00:00.000', 'now', 'localtime', '+2 days'),
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-2 days'), 0),
  (3, 'INQ-1003', 'Chloe Dubois', 'Atelier Dubois', '+33 4 55 50 10 3', 'chloe@example.com',
   2, 2, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-6 days'), 2, 1, 2, 3, 3,
   'Renewal of the support plan', 'Waiting for the customer', 4, 0, 0,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-4 days'), 4,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '+10 days'), NULL,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-6 days'), 0),
  (4, 'INQ-1004', 'Daniel Eriksson', 'Nordlys AB', '+46 18 555 01 04', 'daniel@example.com',
   NULL, 1, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-9 days'), 3, 0, 2, 2, 2,
   'How to export the report list', 'Answered', 5, 1, 0,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 2, NULL, NULL,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-9 days'), 0),
  (5, 'INQ-1005', 'Emma Fischer', 'Northwind Traders', '+1 603 555 0105', 'emma.fischer@example.com',
   1, 4, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 2, 1, 1, 2, 2,
   'Invoices print without the logo', 'Open', 0, 0, 16,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), NULL,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 1),
  (6, 'INQ-1006', 'Alice Brown', 'Northwind Traders', '+1 603 555 0101', 'alice.brown@example.com',
   1, 2, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-15 days'), 3, 0, 3, 2, 2,
   'Slow search in the contact list', 'Fixed in 4.2', 6, 1, 0,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-8 days'), 5, NULL, NULL,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-15 days'), 1);

INSERT INTO TIMELOGS (INQUIRY_INT, USER_INT, LOG_MINUTES, BILL_MINUTES, BILLABLE, CREATED_BY,
                      MODIFIED_BY) VALUES
  (1, 3, 45, 45, 1, 3, 3),
  (2, 3, 20, 0, 0, 3, 3),
  (6, 5, 180, 120, 1, 5, 5),
  (6, 3, 30, 30, 1, 3, 3);

-- Link types: 1 an inquiry, 2 a known issue, 3 a contact.
INSERT INTO TASKS (NAME, NOTES, STATUS, USERFLAG, DUEDATE, PROGRESS, COMPLETE, CATEGORY,
                   LINKTYPE, LINK_INT, CREATED_BY, CREATED_ON, OWNER_TYPE, OWNER_INT,
                   UPDATED_BY, UPDATED_ON, PRIORITY_INT) VALUES
  ('Collect the server log', 'Ask for the start-up log', 1, 16,
   strftime('%Y-%m-%d 17:00:00.000', 'now', 'localtime'), 0, 0, 'Support', 1, 1, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 0, 3, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 3),
  ('Visit Costa Logistica', NULL, 1, 0,
   strftime('%Y-%m-%d 10:00:00.000', 'now', 'localtime', '+2 days'), 0, 0, 'On site', 1, 2, 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 0, 3, 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 2),
  ('Send the renewal offer', NULL, 1, 0,
   strftime('%Y-%m-%d 12:00:00.000', 'now', 'localtime', '+5 days'), 50, 0, 'Sales', 3, 3, 4,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-4 days'), 0, 4, 4,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-4 days'), 2),
  ('Reproduce the logo problem', NULL, 1, 0, NULL, 0, 0, 'Support', 1, 5, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 1, 1, 2,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 4),
  ('Write the release note for 4.2', NULL, 2, 0,
   strftime('%Y-%m-%d 16:00:00.000', 'now', 'localtime', '-7 days'), 100, 1, 'Development', 2, 1,
   5, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-10 days'), 0, 5, 5,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-7 days'), 2);

INSERT INTO KNOWN_ISSUES (ISSUE_INT, ISSUE_NUMBER, ISSUE_TYPE, PRIORITY_INT, STATUS, CREATED_BY,
                          CREATED_ON, OWNER_INT, OWNER_TYPE, EST_COMPLETION, DESCRIPTION,
                          ISSUE_NOTES, PRODUCT_INT, LOGGED_VERSION, FIXED_VERSION, FIXED_BY,
                          FIXED_ON, EFFORT, USER_FLAG) VALUES
  (1, 'KI-17', 1, 2, 'Fixed', 5, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-20 days'), 5,
   0, date('now', 'localtime', '-8 days'), 'Contact search is slow with many custom fields',
   'Missing index', 2, '4.1', '4.2', 5,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-8 days'), 6.5, 0),
  (2, 'KI-18', 1, 3, 'Open', 2, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 5,
   0, date('now', 'localtime', '+4 days'), 'The server stops after the 4.2 update on some systems',
   'Seen twice', 2, '4.2', NULL, NULL, NULL, NULL, 16),
  (3, 'KI-19', 2, 1, 'Open', 3, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-3 days'), 1,
   1, date('now', 'localtime', '+30 days'), 'Terminal T2 screens flicker at 50 Hz',
   NULL, 1, 'T2 rev B', NULL, NULL, NULL, NULL, 0);

-- Hot tip states: 0 pending, 1 active, 2 inactive, 3 template.
INSERT INTO HOTTIPS (HOTTIP_INT, HOTTIP_NAME, HOTTIP_STATUS, DESCRIPTION, BODY, ATTACHMENTS,
                     PRODUCT_INT, CATEGORY_INT, OWNER_INT, CREATED_BY, CREATED_ON, MODIFIED_BY,
                     MODIFIED_ON, PRINTABLE, EMAILABLE, PUBLISHABLE) VALUES
  (1, 'Restart the server service', 1, 'What to do when the server does not start',
   'Check the log, then restart the service.', '', 2, 2, 3, 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-60 days'), 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-60 days'), 1, 1, 1),
  (2, 'Screen refresh rate', 0, 'Set 60 Hz on T2 terminals', 'Draft', '', 1, 1, 3, 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-2 days'), 3,
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-2 days'), 1, 0, 0);

INSERT INTO HOTTIP_KEYWORDS (HOTTIP_INT, KEYWORD) VALUES
  (1, 'service'),
  (1, 'start'),
  (2, 'display');

INSERT INTO EMAIL_MESSAGES (MESSAGE_ID, SUBJECT, DATE_RECEIVED, PROCESSED, SYSTEM_FLAG,
                            CREATED_BY) VALUES
  ('<demo-1@example.com>', 'Server down after update',
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 0, 16, NULL),
  ('<demo-2@example.com>', 'Question about invoices',
   strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 1, 0, 2);

INSERT INTO RETURNS (RETURN_NUMBER, INQUIRY_INT, INQUIRY_NUMBER, CREATED_BY, CREATED_ON,
                     AUTHORIZED_BY, AUTHORIZED_ON, CUSTOMER_NAME, COMPANY_NAME, PRODUCT_INT,
                     SERIAL_NUMBER, DESCRIPTION, RETURN_TYPE, STATUS, COMPLETE, OWNER_TYPE,
                     OWNER_INT) VALUES
  ('RMA-301', 2, 'INQ-1002', 3, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'),
   NULL, NULL, 'Bruno Costa', 'Costa Logistica', 1, 'T2-00412', 'Flickering screen', 1,
   'Awaiting authorisation', 0, 0, 3);
